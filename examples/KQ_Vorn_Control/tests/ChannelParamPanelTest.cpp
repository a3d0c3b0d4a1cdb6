/*
 * Drives the channel-parameter controls of the dialog against a simulated line and checks what is
 * shown, what is stored in `m_ChParam` and which requests go out. Each test calls `ConnectModule`
 * first, then clicks or picks as a user would. Setting and getting begin with a ping to the
 * library's current module, and the parameter requests then go to the dialog's `m_nModuleID`, so
 * the tests can make the two differ. The constant-current box and the current lists act on the
 * dialog alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane.h"
#include "DialogTestSupport.h"
#include "PanelFixture.h"
#include "Resource.h"

namespace {

using kqtest::Click;
using kqtest::PickListEntry;

class ChannelParamPanelTest : public kqtest::PanelFixture {
 protected:
  // Both outputs start at -1, so a call that wrote nothing cannot pass for a minimum of 0.
  std::pair<int, int> Range(int c) const {
    int minimum = -1, maximum = -1;
    dlg->GetScrollRange(kScrollIntensityIds[c], &minimum, &maximum);
    return {minimum, maximum};
  }
  // Checks in passing that each slider starts at 0. The check does not stop the helper, so all
  // four maxima are still returned.
  std::vector<int> Maxima() const {
    std::vector<int> maxima;
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(Range(c).first, 0);
      maxima.push_back(Range(c).second);
    }
    return maxima;
  }
  std::vector<int> CurrentSelections() const {
    std::vector<int> selections;
    for (int id : kComboCurrentIds) selections.push_back(dlg->GetCurSel(id));
    return selections;
  }
  // True only if all four lists are in the given state. With mixed lists both arguments give
  // false, so disabled lists are tested with `EXPECT_TRUE(CurrentListsEnabled(false))`; negating
  // the call with true would pass with just one list disabled.
  bool CurrentListsEnabled(bool enabled) const {
    for (int id : kComboCurrentIds)
      if (dlg->IsDlgItemEnabled(id) != enabled) return false;
    return true;
  }
};

TEST_F(ChannelParamPanelTest, SetThenGetRoundTrip) {
  struct {
    const char* delay;
    const char* hold;
    int pickMode;  // -1: leave the list without a selection
    int delaySent, holdSent, modeSent;
  } const channels[] = {
      {"100", "1", 0, 100, 1, 0},
      {"30000", "20480", 1, 30000, 20480, 1},  // beyond the label's range: sent as typed
      {"abc", "", -1, 0, 0, 0xFF},             // no number reads 0; no mode is 0xFF on the wire
      {"20480", "7", 4, 20480, 7, 4},
  };
  ConnectModule(10);
  // Built in sending order, because the whole log is compared: one ping, then delay, duration and
  // mode for each channel in turn.
  std::vector<std::string> expected = {"module 10: ping"};
  for (int c = 0; c < 4; ++c) {
    dlg->SetDlgItemText(kEditTrigDelayIds[c], channels[c].delay);
    dlg->SetDlgItemText(kEditHoldTimeIds[c], channels[c].hold);
    if (channels[c].pickMode >= 0) PickListEntry(*dlg, kComboCtlModeIds[c], channels[c].pickMode);
    const std::string ch = "module 10: set CH" + std::to_string(c);
    expected.push_back(ch + " trigger delay " + std::to_string(channels[c].delaySent));
    expected.push_back(ch + " strobe duration " + std::to_string(channels[c].holdSent));
    expected.push_back(ch + " mode " + std::to_string(channels[c].modeSent));
  }
  EXPECT_TRUE(Requests().empty()) << "a mode pick sends nothing";

  Click(*dlg, IDC_BTN_SET_PARAM);
  EXPECT_EQ(Requests(), expected);
  EXPECT_TRUE(boxes.Texts().empty());
  // The field keeps the list's -1, although the module received its low byte, 0xFF.
  EXPECT_EQ(dlg->m_ChParam[2].nCtlMode, -1);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    // Looks at what the module stored, which the request log alone would not show.
    const corvane::sim::ChannelState state = line.Module(10)->channels[c];
    EXPECT_EQ(state.triggerDelay, channels[c].delaySent);
    EXPECT_EQ(state.strobeDuration, channels[c].holdSent);
    EXPECT_EQ(state.mode, channels[c].modeSent);
  }

  // The module now reports its own values, mode 7 on CH3; the lists show
  // what they can and nothing for modes beyond them.
  ASSERT_TRUE(line.Update(10, [](corvane::sim::ModuleState& m) {
    // Only these two values change; the others must come back as they were set.
    m.channels[0].triggerDelay = 1234;
    m.channels[3].mode = 7;
  }));
  for (int c = 0; c < 4; ++c) {
    // Emptied so that the numbers checked below can only come from the read, not from the earlier
    // typing.
    dlg->SetDlgItemText(kEditTrigDelayIds[c], "");
    dlg->SetDlgItemText(kEditHoldTimeIds[c], "");
  }
  PickListEntry(*dlg, IDC_COMBO_CURRENT_CH1, 2);
  line.ClearLog();
  Click(*dlg, IDC_BTN_GET_PARAM);
  const int delays[] = {1234, 30000, 0, 20480};
  const int holds[] = {1, 20480, 0, 7};
  const int modeLists[] = {0, 1, -1, -1};  // 0xFF and 7 are no entries
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(dlg->GetDlgItemInt(kEditTrigDelayIds[c]), delays[c]);
    EXPECT_EQ(dlg->GetDlgItemInt(kEditHoldTimeIds[c]), holds[c]);
    EXPECT_EQ(dlg->GetCurSel(kComboCtlModeIds[c]), modeLists[c]);
  }
  // The field holds the mode the module reported even though the list has no entry to show it.
  EXPECT_EQ(dlg->m_ChParam[3].nCtlMode, 7);
  EXPECT_EQ(CurrentSelections(), (std::vector<int>{0, 2, 0, 0})) << "the current lists are not touched";
  // One ping plus three reads for each channel: 1 + 4 * 3 = 13.
  EXPECT_EQ(Requests().size(), 13u);
  EXPECT_TRUE(boxes.Texts().empty());
}

// The check asks the library's current module; the reads go to the dialog's,
// here one the library refuses at once. Each field, and so its control,
// keeps its previous value.
TEST_F(ChannelParamPanelTest, FailedReadsShowThePreviousValues) {
  ConnectModule(10);
  dlg->m_nModuleID = -1;
  for (int c = 0; c < 4; ++c) {
    // A different number per channel, 100 to 103, reveals mixed-up channels; the text "typed"
    // would read as 0, so these numbers can only come from the fields.
    dlg->m_ChParam[c].nTrigDelay = 100 + c;
    dlg->SetDlgItemText(kEditTrigDelayIds[c], "typed");
  }
  dlg->m_ChParam[1].nCtlMode = 3;
  Click(*dlg, IDC_BTN_GET_PARAM);
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(Requests(), std::vector<std::string>{"module 10: ping"});
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(dlg->GetDlgItemInt(kEditTrigDelayIds[c]), 100 + c);
    // This test never sets the hold time or CH0's mode, so 2000 here and mode 1 below are the
    // values the dialog started with.
    EXPECT_EQ(dlg->GetDlgItemInt(kEditHoldTimeIds[c]), 2000);
  }
  EXPECT_EQ(dlg->GetCurSel(IDC_COMBO_CTL_MODE_CH1), 3);
  EXPECT_EQ(dlg->GetCurSel(IDC_COMBO_CTL_MODE_CH0), 1);
}

// The line has no module 5, so the ping goes unanswered. Each button must then show the message
// and stop before its first parameter request.
TEST_F(ChannelParamPanelTest, SilentModuleStopsBothButtons) {
  ConnectModule(5);
  for (int button : {IDC_BTN_SET_PARAM, IDC_BTN_GET_PARAM}) {
    SCOPED_TRACE(button);
    // Cleared on each pass, so the second button is not judged by the first one's message and
    // ping.
    boxes.Clear();
    line.ClearLog();
    Click(*dlg, button);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"模块没有连接上!"});
    EXPECT_EQ(Requests(), std::vector<std::string>{"module 5: ping (no such module)"});
  }
}

// The check box and the current lists set the sliders' ranges and nothing else.
TEST_F(ChannelParamPanelTest, ConstantCurrentAndCurrentListsSetTheRanges) {
  ConnectModule(10);
  EXPECT_EQ(Maxima(), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_TRUE(CurrentListsEnabled(false));

  Click(*dlg, IDC_CHECK_CONST_CURRENT);
  EXPECT_EQ(dlg->m_bConstCurrent, 1);
  EXPECT_TRUE(CurrentListsEnabled(true));
  EXPECT_EQ(Maxima(), (std::vector<int>{1500, 1500, 1500, 1500}));

  PickListEntry(*dlg, IDC_COMBO_CURRENT_CH1, 1);
  PickListEntry(*dlg, IDC_COMBO_CURRENT_CH2, 2);
  PickListEntry(*dlg, IDC_COMBO_CURRENT_CH3, 0);
  // CH0's list was not touched and keeps 1500; CH3 shows that picking entry 0 gives the same
  // range.
  EXPECT_EQ(Maxima(), (std::vector<int>{1500, 4000, 8000, 1500}));
  EXPECT_EQ(dlg->m_ChParam[1].nCurrent, 1);
  EXPECT_EQ(dlg->m_ChParam[2].nCurrent, 2);
  EXPECT_EQ(dlg->m_ChParam[3].nCurrent, 0);

  Click(*dlg, IDC_CHECK_CONST_CURRENT);
  EXPECT_EQ(dlg->m_bConstCurrent, 0);
  EXPECT_TRUE(CurrentListsEnabled(false));
  EXPECT_EQ(Maxima(), (std::vector<int>{255, 255, 255, 255}));
  // Unticking resets the ranges but keeps the picks, both in the disabled lists and in `nCurrent`.
  EXPECT_EQ(CurrentSelections(), (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(dlg->m_ChParam[2].nCurrent, 2);

  // Ticked again: 1500 for all, whatever the lists show.
  Click(*dlg, IDC_CHECK_CONST_CURRENT);
  EXPECT_EQ(Maxima(), (std::vector<int>{1500, 1500, 1500, 1500}));
  EXPECT_EQ(CurrentSelections(), (std::vector<int>{0, 1, 2, 0}));
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
