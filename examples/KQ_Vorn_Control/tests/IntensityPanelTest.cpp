/*
 * Moves the intensity sliders and clicks the channel buttons of the dialog against simulated
 * module 10, then checks the edits, thumbs, captions and logged requests. The slider tests run one
 * body over a table: connect, set up brightness or constant current, place the thumb, clear the
 * log, act, compare. The button tests change a channel's mode directly in the simulator, so the
 * dialog can learn of it just by reading the module. Module 5, which is not on the line, serves
 * for the silent case.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QtTest/QTest>
#include <ostream>
#include <string>
#include <vector>

#include "Corvane.h"
#include "DialogTestSupport.h"
#include "PanelFixture.h"
#include "Resource.h"

namespace {

using kqtest::Click;
using kqtest::ClickScrollBar;
using kqtest::PickListEntry;

// What went over the line apart from the presence checks.
std::vector<std::string> WithoutPings(const std::vector<std::string>& requests) {
  std::vector<std::string> rest;
  for (const std::string& r : requests)
    if (r.find(": ping") == std::string::npos) rest.push_back(r);
  return rest;
}

class IntensityPanelTest : public kqtest::PanelFixture {
 protected:
  // Changes the simulated module itself and not the dialog, which goes on holding the old mode
  // until it reads the channel again.
  void SetMode(int channel, uint8_t mode) {
    ASSERT_TRUE(line.Update(10, [&](corvane::sim::ModuleState& m) { m.channels[channel].mode = mode; }));
  }
};

// How the channel's slider is set up before the action.
enum class Setup {
  // Constant current not ticked: the thumb runs from 0 to 255 and the value is 255 minus the
  // thumb.
  Brightness,
  Current1500,          // ticked, "1500mA" picked
  Current4000,          // ticked, "4000mA" picked: range 0..4000
  Current4000Range1500, // "4000mA" shows, but ticking again left the range at 0..1500
  CurrentNoSelection,   // ticked, the list without a selection (as after a read-back)
};

enum class Action { LineUp, LineDown, PageUp, PageDown, Drag, HomeKey, EndKey };

// One row of the slider table. Thumb and value run in opposite directions, as 0 is the top of the
// track and stands for the maximum.
struct SliderCase {
  const char* what;
  int channel;
  Setup setup;
  int startThumb;  // -1: as the dialog starts
  Action action;
  // Track positions for Drag; empty for the other actions.
  std::vector<int> dragThrough;
  const char* edit;  // the value edit afterwards ("" as at start)
  int thumb;         // afterwards
  std::vector<std::string> sent;
};

// Test names and failures show the case by its name.
void PrintTo(const SliderCase& c, std::ostream* os) { *os << c.what; }

// WithParamInterface adds the parameter to the existing fixture, so the connection helpers are
// shared with the plain tests.
class IntensityPanelSliderTest : public IntensityPanelTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(IntensityPanelSliderTest, MovesShowsAndSends) {
  const SliderCase& c = GetParam();
  ConnectModule(10);
  const int slider = kScrollIntensityIds[c.channel];
  const int list = kComboCurrentIds[c.channel];
  // Ticking comes before picking because the tick puts the range at 0..1500; a 4000 range picked
  // earlier would be lost.
  if (c.setup != Setup::Brightness) Click(*dlg, IDC_CHECK_CONST_CURRENT);
  switch (c.setup) {
    case Setup::Current1500:
      PickListEntry(*dlg, list, 0);
      break;
    case Setup::Current4000:
      PickListEntry(*dlg, list, 1);
      break;
    case Setup::Current4000Range1500:
      // The pick makes the range 0..4000; unticking and ticking again brings back 0..1500 while
      // the list still shows 4000. List and range now disagree, which is the point of this setup.
      PickListEntry(*dlg, list, 1);
      Click(*dlg, IDC_CHECK_CONST_CURRENT);
      Click(*dlg, IDC_CHECK_CONST_CURRENT);
      break;
    case Setup::CurrentNoSelection:
      // Position 7 lies outside the list, which leaves it without a selection.
      dlg->SetCurSel(list, 7);
      break;
    case Setup::Brightness:
      break;
  }
  // Done after the setup, because the range in force limits where the thumb can stand. A start of
  // -1 leaves the dialog's own position.
  if (c.startThumb >= 0) dlg->SetScrollPos(slider, c.startThumb);
  // Drops the requests made while connecting and setting up, so those compared below come from the
  // action.
  line.ClearLog();

  auto* bar = kqtest::Control<QScrollBar>(*dlg, slider);
  switch (c.action) {
    case Action::LineUp:
      ClickScrollBar(*dlg, slider, QStyle::SC_ScrollBarSubLine);
      break;
    case Action::LineDown:
      ClickScrollBar(*dlg, slider, QStyle::SC_ScrollBarAddLine);
      break;
    case Action::PageUp:
      ClickScrollBar(*dlg, slider, QStyle::SC_ScrollBarSubPage);
      break;
    case Action::PageDown:
      ClickScrollBar(*dlg, slider, QStyle::SC_ScrollBarAddPage);
      break;
    case Action::Drag:
      kqtest::DragThumbThrough(*dlg, slider, c.dragThrough);
      break;
    case Action::HomeKey:
      QTest::keyClick(bar, Qt::Key_Home);
      break;
    case Action::EndKey:
      QTest::keyClick(bar, Qt::Key_End);
      break;
  }
  EXPECT_EQ(dlg->GetDlgItemText(kEditIntensityIds[c.channel]), c.edit);
  EXPECT_EQ(dlg->GetScrollPos(slider), c.thumb);
  // Presence checks are left out, so the rows list setting requests alone.
  EXPECT_EQ(WithoutPings(Requests()), c.sent);
  EXPECT_TRUE(boxes.Texts().empty());
  // Edits of the other channels must still be empty, which catches a handler that writes to the
  // wrong channel.
  for (int other = 0; other < 4; ++other) {
    if (other == c.channel) continue;
    EXPECT_EQ(dlg->GetDlgItemText(kEditIntensityIds[other]), "") << other;
  }
}

// The value is the maximum minus the new thumb. An arrow moves by 1: 55 to 54 gives 255 - 54 =
// 201. The trough moves by 10: 55 to 65 gives 190. Results stop at the ends: 250 + 10 is held at
// 255 and sends 0. A click at an end still sends its value again. For current, the maximum comes
// from the list and not from the range: thumb 1000 gives 3000 with 4000 mA and 500 with 1500 mA,
// and thumb 1200 gives 2800 in the row where the range is still 1500.
const SliderCase kSliderCases[] = {
    {"UpperArrow", 0, Setup::Brightness, 55, Action::LineUp, {}, "201", 54, {"module 10: set CH0 intensity 201"}},
    {"TroughBelow", 1, Setup::Brightness, 55, Action::PageDown, {}, "190", 65, {"module 10: set CH1 intensity 190"}},
    {"TroughAbove", 2, Setup::Brightness, 55, Action::PageUp, {}, "210", 45, {"module 10: set CH2 intensity 210"}},
    {"LowerArrowAtBottomSendsZeroAgain", 3, Setup::Brightness, 255, Action::LineDown, {}, "0", 255,
     {"module 10: set CH3 intensity 0"}},
    {"TroughBelowFromFiveGivesZero", 0, Setup::Brightness, 250, Action::PageDown, {}, "0", 255,
     {"module 10: set CH0 intensity 0"}},
    {"UpperArrowAtTopStopsAtMaximum", 1, Setup::Brightness, 0, Action::LineUp, {}, "255", 0,
     {"module 10: set CH1 intensity 255"}},
    {"TroughAboveNearTopStopsAtMaximum", 2, Setup::Brightness, 3, Action::PageUp, {}, "255", 0,
     {"module 10: set CH2 intensity 255"}},
    {"DragSendsEveryStepReleaseNothing", 3, Setup::Brightness, 55, Action::Drag, {100, 120, 254}, "1", 254,
     {"module 10: set CH3 intensity 155", "module 10: set CH3 intensity 135", "module 10: set CH3 intensity 1"}},
    {"HomeKeyChangesNothing", 0, Setup::Brightness, 55, Action::HomeKey, {}, "", 55, {}},
    {"EndKeyChangesNothing", 1, Setup::Brightness, 55, Action::EndKey, {}, "", 55, {}},
    {"FirstClickAfterStartStartsAtTheTop", 1, Setup::Brightness, -1, Action::LineDown, {}, "254", 1,
     {"module 10: set CH1 intensity 254"}},
    {"Current4000Drag", 2, Setup::Current4000, 0, Action::Drag, {1000}, "3000", 1000,
     {"module 10: set CH2 current 3000"}},
    {"Current1500Drag", 3, Setup::Current1500, 0, Action::Drag, {1000}, "500", 1000,
     {"module 10: set CH3 current 500"}},
    {"Current1500TroughAbove", 0, Setup::Current1500, 1000, Action::PageUp, {}, "510", 990,
     {"module 10: set CH0 current 510"}},
    {"Current4000WhileRangeIs1500", 1, Setup::Current4000Range1500, 0, Action::Drag, {1200}, "2800", 1200,
     {"module 10: set CH1 current 2800"}},
    {"CurrentWithoutSelectionDoesNothing", 2, Setup::CurrentNoSelection, 100, Action::Drag, {200, 300}, "", 100,
     {}},
    {"CurrentWithoutSelectionArrowDoesNothing", 3, Setup::CurrentNoSelection, 100, Action::LineUp, {}, "", 100,
     {}},
};

// The row's text becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, IntensityPanelSliderTest, ::testing::ValuesIn(kSliderCases),
                         [](const ::testing::TestParamInfo<SliderCase>& info) { return info.param.what; });

// The same missing module is treated in two ways: the slider gives up quietly, with thumb and edit
// unchanged, while the button reports it in a message box. In the button's case one ping goes out
// and nothing after it.
TEST_F(IntensityPanelTest, SilentModuleIgnoresTheSliderAndStopsTheButton) {
  ConnectModule(5);
  dlg->SetScrollPos(IDC_SCROLL_INTENSITY_CH0, 55);
  ClickScrollBar(*dlg, IDC_SCROLL_INTENSITY_CH0, QStyle::SC_ScrollBarSubLine);
  EXPECT_EQ(dlg->GetScrollPos(IDC_SCROLL_INTENSITY_CH0), 55);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_INTENSITY_CH0), "");
  EXPECT_TRUE(boxes.Texts().empty());

  line.ClearLog();
  Click(*dlg, IDC_BTN_ON_CH0);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"模块没有连接上!"});
  EXPECT_EQ(Requests(), std::vector<std::string>{"module 5: ping (no such module)"});
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH0), "ON");
  EXPECT_EQ(dlg->m_ChParam[0].nOnOff, 0);
}

// PWM alternates from the first click; a Soft STROBE click in between leaves
// the alternation where it stood.
TEST_F(IntensityPanelTest, ButtonSwitchesByTheModulesMode) {
  // In mode 0 the clicks alternate between off and on, beginning with off. In mode 1 each click
  // sends off and then strobe. The fifth click sends off again because the second one ended on
  // "on" and the two strobe clicks do not count. Caption "ON" goes with switch state 0 and "OFF"
  // with 1.
  struct {
    uint8_t mode;
    const char* text;
    std::vector<std::string> switches;
    uint8_t switchState;
  } const clicks[] = {
      {0, "ON", {"switch CH1 off"}, 0},
      {0, "OFF", {"switch CH1 on"}, 1},
      {1, "频闪", {"switch CH1 off", "switch CH1 strobe"}, 2},
      {1, "频闪", {"switch CH1 off", "switch CH1 strobe"}, 2},
      {0, "ON", {"switch CH1 off"}, 0},
      {0, "OFF", {"switch CH1 on"}, 1},
  };
  ConnectModule(10);
  int click = 0;
  for (const auto& c : clicks) {
    SCOPED_TRACE(click++);
    // The mode is set anew before each click, and the log is cleared so that it holds this click's
    // requests alone.
    SetMode(1, c.mode);
    line.ClearLog();
    Click(*dlg, IDC_BTN_ON_CH1);
    // Each click checks presence, selects the channel and reads its mode before switching, so a
    // mode changed in the module takes effect at once.
    std::vector<std::string> expected = {"module 10: ping", "module 10: select CH1", "module 10: read CH1 mode"};
    for (const std::string& s : c.switches) expected.push_back("module 10: " + s);
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH1), c.text);
    EXPECT_EQ(line.Module(10)->channels[1].switchState, c.switchState);
    EXPECT_EQ(dlg->m_ChParam[1].nCtlMode, c.mode);
  }
  // One pulse for each of the two clicks made in mode 1.
  EXPECT_EQ(line.Module(10)->strobePulses[1], 2u);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH0), "ON") << "other channels untouched";
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(IntensityPanelTest, OtherModesShowTheChannelsModeError) {
  // Covers each channel once and four modes besides 0 and 1. The message carries the channel
  // number, so a mix-up of channels would show in the text.
  struct {
    int channel;
    uint8_t mode;
    const char* message;
  } const cases[] = {
      {2, 3, "光源控制器2通道模式设定异常!"},
      {0, 2, "光源控制器0通道模式设定异常!"},
      {3, 4, "光源控制器3通道模式设定异常!"},
      {1, 7, "光源控制器1通道模式设定异常!"},
  };
  ConnectModule(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    SetMode(c.channel, c.mode);
    boxes.Clear();
    line.ClearLog();
    Click(*dlg, kBtnOnIds[c.channel]);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
    const std::string ch = std::to_string(c.channel);
    // The requests end with the mode read: no switch command may follow, and caption and nOnOff
    // stay as at the start.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"module 10: ping", "module 10: select CH" + ch,
                                                     "module 10: read CH" + ch + " mode"}));
    EXPECT_EQ(dlg->GetDlgItemText(kBtnOnIds[c.channel]), "ON");
    EXPECT_EQ(dlg->m_ChParam[c.channel].nOnOff, 0);
  }
}

// A mode read the library refuses leaves the last known mode (1 at start) in charge.
TEST_F(IntensityPanelTest, FailedModeReadUsesThePreviousMode) {
  ConnectModule(10);
  // Changed behind the library's back after connecting. The ping still goes to module 10, to which
  // the library is connected, but the mode read with ID -1 is refused before anything is sent.
  dlg->m_nModuleID = -1;
  Click(*dlg, IDC_BTN_ON_CH3);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH3), "频闪");
  EXPECT_EQ(Requests(), std::vector<std::string>{"module 10: ping"});
  // With 0 as the remembered mode the same click takes the on/off path: nOnOff goes from 0 to 1
  // and the caption becomes "ON", as on a first click with a successful read.
  dlg->m_ChParam[3].nCtlMode = 0;
  Click(*dlg, IDC_BTN_ON_CH3);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH3), "ON");
  EXPECT_EQ(dlg->m_ChParam[3].nOnOff, 1);
  EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
