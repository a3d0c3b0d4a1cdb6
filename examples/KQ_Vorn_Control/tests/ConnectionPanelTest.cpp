/*
 * Clicks and types in the port, search, connect, new-ID and baudrate controls of the dialog, then
 * compares three results: what the controls show, which message boxes were recorded, and which
 * requests the simulated line logged. The log grows until ClearLog and the boxes until Clear, so a
 * test empties both before an action whose exact output it compares. ConnectPortByButton and
 * ConnectModule bring the library to a known connection first. PaintWatcher covers what is visible
 * just while a handler blocks, which a check after the click could not see.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "Corvane.h"
#include "DialogTestSupport.h"
#include "PanelFixture.h"
#include "Resource.h"
#include "ui/Waiting.h"

namespace {

using kqtest::Click;
using kqtest::PickListEntry;

// Titles are compared whole, so the run of spaces between the two parts counts.
constexpr const char* kTitleIdle = "数字光源控制器";
constexpr const char* kTitleSearching = "数字光源控制器          光源控制器模块搜索中...";

// overrideCursor() gives null while no override is set, hence the pointer test before the shape is
// read.
bool WaitCursorShown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::WaitCursor;
}

// Calls `onPaint` each time the watched widget paints.
class PaintWatcher : public QObject {
 public:
  // Qt drops the filter when this object is destroyed, so a watcher on the test's stack may go
  // before the widget does. The callback can then hold references to locals declared above the
  // watcher.
  PaintWatcher(QWidget* widget, std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    // A filter runs before the widget handles the event, so the callback sees the state that is
    // about to be drawn.
    if (event->type() == QEvent::Paint) onPaint_();
    // False passes the event on; true would swallow the paint.
    return false;
  }

 private:
  std::function<void()> onPaint_;
};

class ConnectionPanelTest : public kqtest::PanelFixture {
 protected:
  // Closes the port first, so the click has to open it from the closed state. Leaves the boxes and
  // the log empty for the caller. A failed ASSERT ends just this method, and the calling test goes
  // on.
  void ConnectPortByButton() {
    KQ_MVD_Light_Disconnect();
    dlg->SetDlgItemInt(IDC_EDIT_PORT, 3);
    Click(*dlg, IDC_BTN_CONNECT_PORT);
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"串口连接成功!"});
    boxes.Clear();
    line.ClearLog();
  }
  // Both LampOn and LampOff are false when the control shows some third icon; the blink test
  // records that as '?'.
  bool LampOn() const { return dlg->GetDlgItemIcon(IDC_ICON_CONNECT) == dlg->m_hIconOn; }
  bool LampOff() const { return dlg->GetDlgItemIcon(IDC_ICON_CONNECT) == dlg->m_hIconOff; }
};

// The whole path a user takes: port, search, pick, connect, read-back, disconnect.
TEST_F(ConnectionPanelTest, TypicalSequenceFindsConnectsAndReadsBack) {
  // Each row pairs what the module holds with what the dialog must show after the read-back. The
  // thumb is 255 minus the intensity, so 10 gives 245 and 255 gives 0. Mode 7 has no list entry
  // and shows as -1. The delay 20480 is 0x5000: a dropped high byte would read 0, swapped bytes
  // 80.
  struct Channel {
    uint8_t intensity, mode;
    uint16_t delay, hold;
    int modeListShows, thumb;
  } const channels[] = {
      {10, 0, 11, 5, 0, 245}, {100, 1, 22, 6, 1, 155}, {200, 4, 33, 7, 4, 55}, {255, 7, 20480, 8, -1, 0},
  };
  // Set before the module is connected, because connecting is what triggers the read-back.
  ASSERT_TRUE(line.Update(10, [&](corvane::sim::ModuleState& m) {
    for (int c = 0; c < 4; ++c) {
      m.channels[c].intensity = channels[c].intensity;
      m.channels[c].mode = channels[c].mode;
      m.channels[c].triggerDelay = channels[c].delay;
      m.channels[c].strobeDuration = channels[c].hold;
    }
  }));
  ConnectPortByButton();

  // The search: the emptied list and its title must be on screen, under a
  // wait cursor, before the scan blocks the window.
  dlg->m_comboModuleList.InsertString(0, "99\n\r");
  // Set when one and the same paint meets all three conditions. The stale entry 99 put in above
  // makes the empty list meaningful: it shows that the handler cleared it.
  bool paintedBeforeScan = false;
  PaintWatcher watcher(dlg->GetDlgItem(IDC_COMBO_MODULE_LIST), [&] {
    if (dlg->GetCount(IDC_COMBO_MODULE_LIST) == 0 && WaitCursorShown() &&
        dlg->GetWindowText() == kTitleSearching)
      paintedBeforeScan = true;
  });
  Click(*dlg, IDC_BTN_QUERY_MODULES);
  EXPECT_TRUE(paintedBeforeScan);
  // The override must be gone once the handler returns, or the whole application would keep the
  // wait cursor.
  EXPECT_FALSE(WaitCursorShown());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "接收到模块号: 3 \n\r 接收到模块号: 10 \n\r ");
  EXPECT_EQ(boxes.Boxes()[0].icon, ui::MessageIcon::Stop);
  ASSERT_EQ(dlg->GetCount(IDC_COMBO_MODULE_LIST), 2);
  // List entries keep the "\n\r" after the number, while the ID edit gets the bare number.
  EXPECT_EQ(dlg->GetLBText(IDC_COMBO_MODULE_LIST, 0), "3\n\r");
  EXPECT_EQ(dlg->GetLBText(IDC_COMBO_MODULE_LIST, 1), "10\n\r");
  // The search selects the first module found and takes over its number, without a pick by the
  // user.
  EXPECT_EQ(dlg->GetCurSel(IDC_COMBO_MODULE_LIST), 0);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_MODULE_ID), "3");
  EXPECT_EQ(dlg->m_nModuleID, 3);
  EXPECT_EQ(dlg->GetWindowText(), "数字光源控制器          光源控制器模块搜索完成");
  EXPECT_TRUE(LampOff()) << "the search does not connect";

  // Picking an entry only takes its number.
  line.ClearLog();
  PickListEntry(*dlg, IDC_COMBO_MODULE_LIST, 1);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_MODULE_ID), "10");
  EXPECT_EQ(dlg->m_nModuleID, 10);
  EXPECT_TRUE(Requests().empty());

  boxes.Clear();
  Click(*dlg, IDC_BTN_CONNECT_MODULE);
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_STATUS), " 当前端口: 3 控制器模块ID:10");
  EXPECT_EQ(dlg->GetWindowText(), kTitleIdle);
  EXPECT_TRUE(LampOn());
  // Two pings, then four reads for each of four channels, 18 requests in all. The order is
  // compared too: a channel is read completely before the next one.
  std::vector<std::string> expected = {"module 10: ping", "module 10: ping"};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    for (const char* what : {"intensity", "trigger delay", "strobe duration", "mode"})
      expected.push_back("module 10: read CH" + std::to_string(c) + " " + what);
    EXPECT_EQ(dlg->GetDlgItemInt(kEditIntensityIds[c]), channels[c].intensity);
    EXPECT_EQ(dlg->GetDlgItemInt(kEditTrigDelayIds[c]), channels[c].delay);
    EXPECT_EQ(dlg->GetDlgItemInt(kEditHoldTimeIds[c]), channels[c].hold);
    EXPECT_EQ(dlg->GetCurSel(kComboCtlModeIds[c]), channels[c].modeListShows);
    EXPECT_EQ(dlg->GetCurSel(kComboCurrentIds[c]), -1) << "position 7 is none of the list's";
    EXPECT_EQ(dlg->GetScrollPos(kScrollIntensityIds[c]), channels[c].thumb);
  }
  EXPECT_EQ(Requests(), expected);

  line.ClearLog();
  Click(*dlg, IDC_BTN_DISCONNECT);
  EXPECT_TRUE(LampOff());
  // Disconnecting changes the lamp but leaves the last port and module in the status text.
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_STATUS), " 当前端口: 3 控制器模块ID:10");
  EXPECT_EQ(dlg->GetWindowText(), kTitleIdle);
  EXPECT_EQ(KQ_MVD_Slave_ConnectSts(), 0) << "the port is closed";
}

// The list is emptied even though no scan can run, while the typed module ID 10 survives. The
// stale entry 99 proves the clearing, and the empty request log proves that nothing was sent.
TEST_F(ConnectionPanelTest, SearchOnAClosedPortEmptiesTheListAndSaysSo) {
  KQ_MVD_Light_Disconnect();
  dlg->m_comboModuleList.InsertString(0, "99\n\r");
  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 10);
  Click(*dlg, IDC_BTN_QUERY_MODULES);
  EXPECT_EQ(dlg->GetCount(IDC_COMBO_MODULE_LIST), 0);
  EXPECT_EQ(dlg->GetWindowText(), "数字光源控制器          光源控制器模块搜索失败");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "端口未连接!");
  EXPECT_EQ(boxes.Boxes()[0].icon, ui::MessageIcon::None);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_MODULE_ID), "10");
  EXPECT_TRUE(Requests().empty());
}

// The failing port comes first, so the second row also shows that a failed attempt does not block
// a later one. m_nComPort takes the typed number in both cases.
TEST_F(ConnectionPanelTest, ConnectPortReportsEitherOutcome) {
  struct {
    int port;
    const char* message;
  } const cases[] = {{9, "串口连接失败!"}, {3, "串口连接成功!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    boxes.Clear();
    dlg->SetDlgItemInt(IDC_EDIT_PORT, c.port);
    Click(*dlg, IDC_BTN_CONNECT_PORT);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(dlg->m_nComPort, c.port);
  }
}

// A silent module, and an ID whose low byte would ping module 10: both are
// no connection. The lamp goes red, green, red, painted in each 1000 ms step.
TEST_F(ConnectionPanelTest, FailedModuleConnectionBlinksTheLamp) {
  // 266 is 256 + 10, so its ping reaches module 10, which exists on the line; the dialog must
  // report failure all the same.
  struct {
    int id;
    std::vector<std::string> sent;
  } const cases[] = {
      {5, {"module 5: ping (no such module)"}},
      {266, {"module 10: ping"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Each round starts from a working connection, so the failure of the round before cannot carry
    // over.
    ConnectModule(10);
    boxes.Clear();
    // Marker texts: a failed connection must leave the status and the title as they were. The lamp
    // is forced to green so that the first red is a visible change.
    dlg->SetDlgItemText(IDC_EDIT_STATUS, "before");
    dlg->SetWindowText("title before");
    dlg->SetDlgItemIcon(IDC_ICON_CONNECT, dlg->m_hIconOn);
    dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, c.id);

    std::string painted;  // "1" for each paint of a green lamp, "0" for red, runs folded
    PaintWatcher watcher(dlg->GetDlgItem(IDC_ICON_CONNECT), [&] {
      const char lamp = LampOn() ? '1' : LampOff() ? '0' : '?';
      // Repeated paints of one colour add nothing, so the string depends on the colour changes and
      // not on how often Qt repaints.
      if (painted.empty() || painted.back() != lamp) painted += lamp;
    });
    Click(*dlg, IDC_BTN_CONNECT_MODULE);
    ui::PaintPendingChanges();  // the last red shows at the latest with the message box
    // The leading 1 appears if the green set above is painted before the handler turns the lamp
    // red. Both strings end in red, green, red.
    EXPECT_TRUE(painted == "010" || painted == "1010") << painted;
    EXPECT_TRUE(LampOff());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"光源控制器模块连接失败!"});
    EXPECT_EQ(dlg->GetDlgItemText(IDC_EDIT_STATUS), "before");
    EXPECT_EQ(dlg->GetWindowText(), "title before");
    EXPECT_EQ(Requests(), c.sent);
  }
}

// The ping goes out even for a refused ID, so the presence check comes before the range check. The
// accepted row must stay last: it moves module 10 to ID 7, and a further ConnectModule(10) would
// find nobody there.
TEST_F(ConnectionPanelTest, NewIdIsCheckedThenSentToTheDialogsModule) {
  struct {
    const char* typed;
    const char* message;  // nullptr: none
    int moduleIdAfter;
    std::vector<std::string> sent;
  } const cases[] = {
      {"0", "模块ID超出范围1~254", 10, {"module 10: ping"}},
      {"32", "模块ID超出范围1~254", 10, {"module 10: ping"}},
      {"7", nullptr, 7, {"module 10: ping", "module 10: change ID to 7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ConnectModule(10);
    boxes.Clear();
    dlg->SetDlgItemText(IDC_EDIT_NEW_ID, c.typed);
    Click(*dlg, IDC_BTN_SET_NEW_ID);
    EXPECT_EQ(boxes.Texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(dlg->m_nModuleID, c.moduleIdAfter);
    EXPECT_EQ(dlg->GetDlgItemInt(IDC_EDIT_MODULE_ID), c.moduleIdAfter);
    EXPECT_EQ(Requests(), c.sent);
  }
  EXPECT_TRUE(line.Module(7).has_value());
  EXPECT_FALSE(line.Module(10).has_value());
  EXPECT_EQ(KQ_MVD_Slave_ConnectSts(), 1) << "the library follows the module to its new ID";
}

// Module 5 is not on the line, so the handler must stop after its one ping, with the message and
// without a change request.
TEST_F(ConnectionPanelTest, NewIdNeedsAnAnsweringCurrentModule) {
  ConnectModule(5);
  dlg->SetDlgItemInt(IDC_EDIT_NEW_ID, 7);
  Click(*dlg, IDC_BTN_SET_NEW_ID);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"模块没有连接上!"});
  EXPECT_EQ(Requests(), std::vector<std::string>{"module 5: ping (no such module)"});
  EXPECT_EQ(dlg->m_nNewID, -1) << "the edit is not even read";
}

// The position goes out, and the library opens the port at that speed next time.
TEST_F(ConnectionPanelTest, BaudrateChoiceGoesToTheModuleInEdit1007) {
  ConnectModule(10);
  // The refused ID 0 still ends up in m_nModuleID, which is why the edit is set back to 10 before
  // the second pick.
  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 0);
  PickListEntry(*dlg, IDC_COMBO_BAUDRATE, 2);
  EXPECT_TRUE(Requests().empty()) << "ID 0 is refused before anything is sent";
  EXPECT_EQ(dlg->m_nModuleID, 0);

  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 10);
  PickListEntry(*dlg, IDC_COMBO_BAUDRATE, 2);
  // The list position is the code that is sent: position 2 goes out as code 2. No ping precedes
  // it.
  EXPECT_EQ(Requests(), std::vector<std::string>{"module 10: set line speed code 2 (38400 bit/s)"});
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(dlg->m_nModuleID, 10);

  // The new speed takes effect when the port is opened, so the button is clicked before HostSpeed
  // is checked.
  Click(*dlg, IDC_BTN_CONNECT_PORT);
  EXPECT_EQ(line.HostSpeed(), 38400);
}

}  // namespace
