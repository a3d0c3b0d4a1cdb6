/*
 * These tests drive the panel that shows four channel lamps and sends commands to all channels at
 * once. The simulated module 10 holds a status byte; a button press makes the dialog read it, and
 * Lamps turns the four icons into a string for comparison. Tests set the status in the simulator,
 * press a button, then check the lamps, the request log and that no message box appeared.
 * ConnectModule has to come first, since it opens the port and points the dialog at the module.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "Resource.h"
#include "PanelFixture.h"

namespace {

using kqtest::Click;

class SyncStatusPanelTest : public kqtest::PanelFixture {
 protected:
  void SetStatus(uint8_t status) {
    ASSERT_TRUE(line.Update(10, [&](corvane::sim::ModuleState& m) { m.status = status; }));
  }
  // "1" for a green lamp, "0" for a red one, CH0 first.
  std::string Lamps() const {
    // An icon that is neither handle gives '?', which matches no expected string.
    std::string lamps;
    for (int id : kIconStatusIds) {
      const ui::Icon icon = dlg->GetDlgItemIcon(id);
      lamps += icon == dlg->m_hIconOn ? '1' : icon == dlg->m_hIconOff ? '0' : '?';
    }
    return lamps;
  }
  // Gives a test green lamps to start from, so that red afterwards is a change. It needs module 10
  // connected and leaves the simulated status at 15.
  void LightAllLamps() {
    SetStatus(15);
    Click(*dlg, IDC_BTN_UPDATE_STATUS);
    ASSERT_EQ(Lamps(), "1111");
  }
};

// Bit 0 is CH0, the leftmost character, so 5 (binary 0101) reads "1010". Bits above the low four
// are ignored: 0x3A has low bits 1010 and reads "0101", while 0x30 lights nothing.
TEST_F(SyncStatusPanelTest, LampsFollowTheStatusBits) {
  struct {
    uint8_t status;
    const char* lamps;
  } const cases[] = {
      {5, "1010"}, {0x30, "0000"}, {15, "1111"}, {0x3A, "0101"}, {0xFF, "1111"}, {0, "0000"},
  };
  ConnectModule(10);
  EXPECT_EQ(Lamps(), "0000");  // the template's red lamps
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    SetStatus(c.status);
    Click(*dlg, IDC_BTN_UPDATE_STATUS);
    EXPECT_EQ(Lamps(), c.lamps);
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SyncStatusPanelTest, FailedStatusReadTurnsEveryLampRed) {
  struct {
    const char* what;
    bool portOpen;
    int moduleId;
  } const cases[] = {
      {"port closed", false, 10},
      {"no module chosen", true, -1},
      {"module not on the line", true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectModule(10);
    // The lamps must be lit before the port closes or the module changes. Module 10 still reports
    // 15 afterwards, so red can come only from the failed read.
    LightAllLamps();
    if (!c.portOpen) KQ_MVD_Light_Disconnect();
    dlg->m_nModuleID = c.moduleId;
    Click(*dlg, IDC_BTN_UPDATE_STATUS);
    EXPECT_EQ(Lamps(), "0000");
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SyncStatusPanelTest, AllOnAndOffShowWhatTheModuleThenReports) {
  ConnectModule(10);
  const std::string onText = dlg->GetDlgItemText(IDC_BTN_ON_CH0);
  Click(*dlg, IDC_BTN_ALL_ON);
  EXPECT_EQ(line.Module(10)->status, 15);
  EXPECT_EQ(Lamps(), "1111");
  Click(*dlg, IDC_BTN_ALL_OFF);
  EXPECT_EQ(Lamps(), "0000");
  // Each press sends its switch command and then a status read, in that order.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"module 10: switch all channels on", "module 10: read channel status",
                                                  "module 10: switch all channels off",
                                                  "module 10: read channel status"}));
  // The switch panel's buttons and toggle states are not this panel's.
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH0), onText);
  for (const ChannelParam& ch : dlg->m_ChParam) EXPECT_EQ(ch.nOnOff, 0);
  EXPECT_TRUE(boxes.Texts().empty());
}

// The lamps show the status read after the command, not the command: with
// every reply lost they stay red although the module did switch.
TEST_F(SyncStatusPanelTest, AllOnWithoutRepliesLeavesTheLampsRed) {
  ConnectModule(10);
  LightAllLamps();
  // Cleared after the lamps are lit, so that 15 further down shows the command reached the module.
  SetStatus(0);
  line.SetFaults({.drop = 1});
  Click(*dlg, IDC_BTN_ALL_ON);
  EXPECT_EQ(Lamps(), "0000");
  // Replies must get through again before the next press, which then finds the true status.
  line.SetFaults({});
  EXPECT_EQ(line.Module(10)->status, 15);
  Click(*dlg, IDC_BTN_UPDATE_STATUS);
  EXPECT_EQ(Lamps(), "1111");
  EXPECT_TRUE(boxes.Texts().empty());
}

// The check box picks the command, intensities or currents, and the status edit supplies its last
// byte: "15" goes out as 0x0F and an empty edit as 0x00.
TEST_F(SyncStatusPanelTest, ChannelValuesGoByTheConstantCurrentCheckBox) {
  struct {
    bool constCurrent;
    const char* status;
    const char* request;
  } const cases[] = {
      {false, "15", "module 10: set all intensities 100 99 98 97, status 0x0F"},
      {true, "15", "module 10: set all currents 100 99 98 97, status 0x0F"},
      {false, "", "module 10: set all intensities 100 99 98 97, status 0x00"},
  };
  ConnectModule(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    line.ClearLog();
    // Sets the box only where it differs from the case; the rows go off, on, off, so both
    // directions occur.
    if (dlg->IsDlgButtonChecked(IDC_CHECK_CONST_CURRENT) != static_cast<int>(c.constCurrent))
      dlg->CheckDlgButton(IDC_CHECK_CONST_CURRENT, c.constCurrent);
    dlg->SetDlgItemText(IDC_EDIT_STATUS_VALUE, c.status);
    Click(*dlg, IDC_BTN_UPDATE_PWM);
    EXPECT_EQ(Requests(), std::vector<std::string>{c.request});
  }
  // Nothing on screen follows the values sent.
  EXPECT_EQ(Lamps(), "0000");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_INTENSITY_CH0), "");
  EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
