// The program under bad input: numbers that are no numbers, too big or
// negative in every edit the handlers read, and every control used with no
// port, with no module chosen and with a module that has gone silent. No
// crash, no hang, and only the messages the panels define.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "PanelFixture.h"
#include "Resource.h"
#include "TextFormat.h"

namespace {

namespace fs = std::filesystem;
using kqtest::Click;
using Texts = std::vector<std::string>;

// What the user does to one control.
struct Action {
  enum class Kind { Click, PickBaudrate, SliderUpArrow } kind;
  int id;
};

Action Press(int id) { return {Action::Kind::Click, id}; }

class BadInputTest : public kqtest::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // Loading and saving go to this folder's Option.ini, never the build tree's.
    previousDir_ = fs::current_path();
    fs::current_path(PortDir());
  }
  void TearDown() override {
    fs::current_path(previousDir_);
    PanelFixture::TearDown();
  }

  // Types into an edit as the user does: the old text selected away first.
  void Type(int id, const std::string& text) {
    auto* edit = kqtest::Control<QLineEdit>(*dlg, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(text));
    ASSERT_EQ(dlg->GetDlgItemText(id), text);
  }

  // Runs the action; the message boxes it showed and the requests it sent.
  std::pair<Texts, Texts> Do(const Action& action) {
    boxes.Clear();
    line.ClearLog();
    switch (action.kind) {
      case Action::Kind::Click:
        Click(*dlg, action.id);
        break;
      case Action::Kind::PickBaudrate:
        kqtest::PickListEntry(*dlg, action.id, 2);
        break;
      case Action::Kind::SliderUpArrow:
        kqtest::ClickScrollBar(*dlg, action.id, QStyle::SC_ScrollBarSubLine);
        break;
    }
    return {boxes.Texts(), Requests()};
  }

  std::string Lamps() const {
    std::string lamps;
    for (int id : kIconStatusIds) lamps += dlg->GetDlgItemIcon(id) == dlg->m_hIconOn ? '1' : '0';
    return lamps;
  }

  fs::path previousDir_;
};

// Each text with the number the dialog reads from it.
struct BadNumber {
  const char* text;
  int value;
};
const BadNumber kBadNumbers[] = {
    {"", 0}, {"abc", 0}, {"99999999999", 0}, {"-5", -5}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
};

// The edits one action reads, and what it must show and send for a number n
// that is no module ID, port or channel value one could mean.
struct EditCase {
  const char* what;
  std::vector<int> edits;
  Action action;
  Texts boxes;
  std::function<Texts(int n)> requests;
  bool constCurrent = false;  // check box 1078 ticked
};

Texts None(int) { return {}; }

// A 16-bit value as a write request carries it: value % 256, then value / 256
// (truncated), the low 8 bits of each.
int AsWritten16(int n) { return (n % 256 & 0xFF) | (n / 256 & 0xFF) << 8; }

Texts ChannelParamsSent(int n) {
  // No mode list has a selection: mode -1 goes out as its low byte.
  Texts sent{"module 10: ping"};
  for (int c = 0; c < 4; ++c) {
    sent.push_back(FormatText("module 10: set CH%d trigger delay %d", c, AsWritten16(n)));
    sent.push_back(FormatText("module 10: set CH%d strobe duration %d", c, AsWritten16(n)));
    sent.push_back(FormatText("module 10: set CH%d mode 255", c));
  }
  return sent;
}

Texts IntensitiesSent(int n) {
  const int b = n & 0xFF;
  return {FormatText("module 10: set all intensities %d %d %d %d, status 0x%02X", b, b, b, b, b)};
}

Texts CurrentsSent(int n) {
  const int w = AsWritten16(n);
  return {FormatText("module 10: set all currents %d %d %d %d, status 0x%02X", w, w, w, w, n & 0xFF)};
}

TEST_F(BadInputTest, EveryNumericEditTakesTextThatIsNoUsableNumber) {
  const std::vector<int> timingEdits = {IDC_EDIT_TRIG_DELAY_CH0, IDC_EDIT_TRIG_DELAY_CH1, IDC_EDIT_TRIG_DELAY_CH2,
                                        IDC_EDIT_TRIG_DELAY_CH3, IDC_EDIT_HOLD_TIME_CH0,  IDC_EDIT_HOLD_TIME_CH1,
                                        IDC_EDIT_HOLD_TIME_CH2,  IDC_EDIT_HOLD_TIME_CH3};
  const std::vector<int> valueEdits = {IDC_EDIT_STATUS_VALUE, IDC_EDIT_PWM_CH0, IDC_EDIT_PWM_CH1, IDC_EDIT_PWM_CH2,
                                       IDC_EDIT_PWM_CH3};
  const EditCase cases[] = {
      {"port, connect", {IDC_EDIT_PORT}, Press(IDC_BTN_CONNECT_PORT), {"串口连接失败!"}, None},
      {"module ID, load file", {IDC_EDIT_MODULE_ID}, Press(IDC_BTN_LOAD_FILE), {"参数载入失败!"}, None},
      {"module ID, flash", {IDC_EDIT_MODULE_ID}, Press(IDC_BTN_SAVE_FLASH), {}, None},
      {"module ID, baud rate", {IDC_EDIT_MODULE_ID}, {Action::Kind::PickBaudrate, IDC_COMBO_BAUDRATE}, {}, None},
      {"new ID, set",
       {IDC_EDIT_NEW_ID},
       Press(IDC_BTN_SET_NEW_ID),
       {"模块ID超出范围1~254"},
       [](int) { return Texts{"module 10: ping"}; }},
      {"delays and hold times, set", timingEdits, Press(IDC_BTN_SET_PARAM), {}, ChannelParamsSent},
      {"status and channel values, send", valueEdits, Press(IDC_BTN_UPDATE_PWM), {}, IntensitiesSent},
      {"status and channel currents, send", valueEdits, Press(IDC_BTN_UPDATE_PWM), {}, CurrentsSent, true},
  };
  for (const EditCase& c : cases) {
    for (const BadNumber& bad : kBadNumbers) {
      SCOPED_TRACE(std::string(c.what) + " with \"" + bad.text + "\"");
      ConnectModule(10);
      dlg->CheckDlgButton(IDC_CHECK_CONST_CURRENT, c.constCurrent);
      for (int id : c.edits) Type(id, bad.text);
      const auto [shown, sent] = Do(c.action);
      EXPECT_EQ(shown, c.boxes);
      EXPECT_EQ(sent, c.requests(bad.value));
      EXPECT_EQ(dlg->m_nModuleID, c.edits[0] == IDC_EDIT_MODULE_ID ? bad.value : 10);
      if (c.edits[0] == IDC_EDIT_PORT) {
        EXPECT_EQ(dlg->m_nComPort, bad.value);
      }
      if (c.edits[0] == IDC_EDIT_NEW_ID) {
        EXPECT_EQ(dlg->m_nNewID, bad.value);
      }
    }
  }
  // Neither the file load nor the flash went anywhere.
  EXPECT_FALSE(fs::exists(fs::path(PortDir()) / "Option.ini"));
}

// The one bad-ID case that waits: the ping of a module that cannot exist
// fails, the lamp blinks for two seconds, and the failure is reported.
TEST_F(BadInputTest, ConnectingAModuleIdOfLettersFails) {
  ConnectModule(10);
  Type(IDC_EDIT_MODULE_ID, "abc");
  const auto [shown, sent] = Do(Press(IDC_BTN_CONNECT_MODULE));
  EXPECT_EQ(shown, Texts{"光源控制器模块连接失败!"});
  EXPECT_EQ(dlg->m_nModuleID, 0);
  EXPECT_EQ(dlg->GetDlgItemIcon(IDC_ICON_CONNECT), dlg->m_hIconOff);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_STATUS), "");
}

struct ControlCase {
  Action action;
  Texts boxes;
};

// A module was connected, then the port closed: every control, and nothing
// reaches the line.
TEST_F(BadInputTest, EveryControlWithThePortClosed) {
  const ControlCase cases[] = {
      {Press(IDC_BTN_DISCONNECT), {}},
      {Press(IDC_BTN_QUERY_MODULES), {"端口未连接!"}},
      {Press(IDC_BTN_CONNECT_MODULE), {"光源控制器模块连接失败!"}},
      {Press(IDC_BTN_SET_NEW_ID), {"模块没有连接上!"}},
      {{Action::Kind::PickBaudrate, IDC_COMBO_BAUDRATE}, {}},
      {Press(IDC_BTN_SET_PARAM), {"模块没有连接上!"}},
      {Press(IDC_BTN_GET_PARAM), {"模块没有连接上!"}},
      {Press(IDC_BTN_ON_CH0), {"模块没有连接上!"}},
      {Press(IDC_BTN_ON_CH3), {"模块没有连接上!"}},
      {{Action::Kind::SliderUpArrow, IDC_SCROLL_INTENSITY_CH0}, {}},
      {{Action::Kind::SliderUpArrow, IDC_SCROLL_INTENSITY_CH3}, {}},
      {Press(IDC_BTN_SAVE_FILE), {"模块没有连接上!"}},
      {Press(IDC_BTN_SAVE_FLASH), {}},
      {Press(IDC_BTN_ALL_ON), {}},
      {Press(IDC_BTN_ALL_OFF), {}},
      {Press(IDC_BTN_UPDATE_STATUS), {}},
      {Press(IDC_BTN_UPDATE_PWM), {}},
      {Press(IDC_BTN_MODULE_MODEL), {}},
      {Press(IDC_BTN_MODULE_VERSION), {}},
      {Press(IDC_BTN_LOAD_FILE), {"参数载入成功!"}},  // the file alone, no port needed
      {Press(IDC_BTN_CONNECT_PORT), {"串口连接失败!"}},  // port 9 does not exist
  };
  ConnectModule(10);
  KQ_MVD_Light_Disconnect();
  dlg->SetDlgItemInt(IDC_EDIT_PORT, 9);
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.action.id);
    const auto [shown, sent] = Do(c.action);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_TRUE(sent.empty());
  }
  EXPECT_EQ(Lamps(), "0000");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_MODULE_MODEL), "");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_MODULE_VERSION), "");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_INTENSITY_CH0), "");
  EXPECT_EQ(dlg->GetScrollPos(IDC_SCROLL_INTENSITY_CH0), 0);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH0), "ON");
}

// The port is open but no module was chosen (m_nModuleID -1): the presence
// check asks the library's current module, which answers; everything meant
// for module -1 is refused before it is sent.
TEST_F(BadInputTest, EveryModuleCommandWithNoModuleChosen) {
  const Texts pingOnly{"module 10: ping"};
  struct {
    Action action;
    Texts boxes;
    Texts requests;
  } const cases[] = {
      // Before "设定参数" gives it the empty mode list's -1, CH1's mode is
      // still Soft STROBE.
      {Press(IDC_BTN_ON_CH1), {}, pingOnly},
      {Press(IDC_BTN_SET_PARAM), {}, pingOnly},
      {Press(IDC_BTN_GET_PARAM), {}, pingOnly},
      // The arrow and the end of scrolling each check the presence.
      {{Action::Kind::SliderUpArrow, IDC_SCROLL_INTENSITY_CH1}, {}, {"module 10: ping", "module 10: ping"}},
      {Press(IDC_BTN_SET_NEW_ID), {}, pingOnly},
      {Press(IDC_BTN_SAVE_FILE), {"参数保存失败!"}, pingOnly},
      {Press(IDC_BTN_ALL_ON), {}, {}},
      {Press(IDC_BTN_ALL_OFF), {}, {}},
      {Press(IDC_BTN_UPDATE_STATUS), {}, {}},
      {Press(IDC_BTN_UPDATE_PWM), {}, {}},
      {Press(IDC_BTN_MODULE_MODEL), {}, {}},
      {Press(IDC_BTN_MODULE_VERSION), {}, {}},
  };
  ConnectModule(10);
  dlg->m_nModuleID = -1;
  dlg->SetDlgItemInt(IDC_EDIT_NEW_ID, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.id);
    const auto [shown, sent] = Do(c.action);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_EQ(sent, c.requests);
    EXPECT_EQ(dlg->m_nModuleID, -1);
  }
  EXPECT_EQ(Lamps(), "0000");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH1), "频闪");
  EXPECT_FALSE(fs::exists(fs::path(PortDir()) / "Option.ini"));
}

// The connected module stops answering. Each press waits out one reply
// (about 1.2 s), so one control per kind of handler.
TEST_F(BadInputTest, ModuleThatFallsSilent) {
  struct {
    Action action;
    Texts boxes;
    size_t requests;  // each handler gives up after its first unanswered request
  } const cases[] = {
      {Press(IDC_BTN_GET_PARAM), {"模块没有连接上!"}, 1},
      {Press(IDC_BTN_ON_CH2), {"模块没有连接上!"}, 1},
      {{Action::Kind::SliderUpArrow, IDC_SCROLL_INTENSITY_CH2}, {}, 2},  // arrow, end of scrolling
      {Press(IDC_BTN_UPDATE_PWM), {}, 1},
      {Press(IDC_BTN_MODULE_VERSION), {}, 1},
      {Press(IDC_BTN_SAVE_FLASH), {}, 1},
  };
  ConnectModule(10);
  Click(*dlg, IDC_BTN_MODULE_VERSION);
  ASSERT_NE(dlg->GetDlgItemText(IDC_EDIT_MODULE_VERSION), "");
  line.SetFaults({.drop = 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.id);
    const auto [shown, sent] = Do(c.action);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_EQ(sent.size(), c.requests);
  }
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_MODULE_VERSION), "");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_INTENSITY_CH2), "");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_BTN_ON_CH2), "ON");
}

}  // namespace
