// The dialog layer on a small dialog of its own: scroll notifications, scroll
// bars that stay still, user-only notifications, keyboard rules, message
// boxes, control identity for automation, dialog units.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <vector>

#include "DialogTestSupport.h"
#include "ProgramResources.h"
#include "ui/Dialog.h"
#include "ui/DialogUnits.h"
#include "ui/Resources.h"
#include "ui/ScrollCodes.h"

namespace {

using kqtest::Control;
using ui::ControlKind;
namespace s = ui::style;

constexpr int kTemplateId = 900;
// Control IDs; the tests also expect them as object names and accessible descriptions.
constexpr int kButton = 10, kDefaultButton = 11, kEdit = 12, kList = 13, kCheck = 14, kBar = 15, kLabel = 16;

// The edit, list and scroll bar have no caption of their own, so they carry an accessible name;
// the button and check box leave it null and are named by their text. The list has the Sort style,
// yet entries inserted by position must keep their order. Rectangles are in dialog units, not
// pixels.
const ui::DialogControl kControls[] = {
    {kLabel, ControlKind::Static, "数值：", 0, {4, 6, 30, 8}, 0, nullptr, 0},
    {kEdit, ControlKind::Edit, "", 0, {36, 4, 40, 14}, s::Border | s::Center | s::TabStop, "数值", 0},
    {kButton, ControlKind::PushButton, "执行", 0, {4, 24, 40, 14}, s::TabStop, nullptr, 0},
    {kList, ControlKind::ComboBox, "", 0, {4, 44, 60, 60}, s::DropDown | s::Sort | s::TabStop, "列表", 0},
    {kCheck, ControlKind::CheckBox, "勾选", 0, {4, 64, 40, 10}, s::TabStop, nullptr, 0},
    {kBar, ControlKind::VScrollBar, "", 0, {90, 4, 10, 100}, 0, "滑块", 0},
};
// No button here is a default push button, so Enter outside the push button becomes the OK
// command.
const ui::DialogTemplate kTemplate = {kTemplateId, "测试", 120, 110, "宋体", 9,
                                      ui::dialog_style::Caption | ui::dialog_style::SysMenu, kControls};

// The same dialog with a default push button, as the about box has.
const ui::DialogControl kControlsWithDefault[] = {
    kControls[1], kControls[2],
    {kDefaultButton, ControlKind::PushButton, "确定", 0, {50, 24, 40, 14}, s::TabStop | s::DefPushButton, nullptr, 0},
};
// Holds copies of the edit and the first button plus a default button; the list, check box and
// scroll bar do not exist in this dialog.
const ui::DialogTemplate kTemplateWithDefault = {kTemplateId + 1, "测试", 120, 110, "宋体", 9,
                                                 ui::dialog_style::Caption, kControlsWithDefault};

// SetUp registers both templates, and RecordingDialog picks one by its template ID.
const ui::DialogTemplate* const kDialogs[] = {&kTemplate, &kTemplateWithDefault};

struct Notification {
  int code;
  int position;
  // Lets a test compare a whole sequence of notifications with one EXPECT_EQ.
  bool operator==(const Notification&) const = default;
};
// GoogleTest uses this to print readable values when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Notification& n) {
  return os << "{code " << n.code << ", pos " << n.position << "}";
}

// Records every notification the layer delivers.
class RecordingDialog : public ui::Dialog {
 public:
  explicit RecordingDialog(int templateId = kTemplateId) : ui::Dialog(templateId) {
    // The map is handed over as a span, which owns nothing; static storage keeps the entries alive
    // after the constructor returns.
    static const ui::MessageEntry<RecordingDialog> entries[] = {
        ui::OnClicked(kButton, &RecordingDialog::OnClick),
        ui::OnClicked(kDefaultButton, &RecordingDialog::OnClick),
        ui::OnClicked(kCheck, &RecordingDialog::OnClick),
        ui::OnSelChange(kList, &RecordingDialog::OnSelChange),
    };
    SetMessageMap(std::span<const ui::MessageEntry<RecordingDialog>>(entries));
  }

  std::vector<Notification> scrolls;
  std::vector<int> clicks;
  std::vector<int> selChanges;
  std::vector<int> ends;  // IDOK / IDCANCEL commands

 protected:
  // Records the notification without moving the bar, so any movement a test sees would come from
  // the layer itself.
  void OnVScroll(int code, int position, int ctrlId) override {
    EXPECT_EQ(ctrlId, kBar);
    scrolls.push_back({code, position});
  }
  // Neither override calls the base class, so the commands are only noted and one dialog can serve
  // a whole table of keys.
  void OnOK() override { ends.push_back(ui::IDOK); }
  void OnCancel() override { ends.push_back(ui::IDCANCEL); }

 private:
  void OnClick(int id) { clicks.push_back(id); }
  // Reads the selection during the notification, which shows whether it had already changed when
  // the handler ran.
  void OnSelChange() { selChanges.push_back(GetCurSel(kList)); }
};

// Gives each test a freshly created, active dialog whose scroll bar stands at 100 in the range 0
// to 255. Message boxes go to the recorder instead of the screen.
class UiLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The templates must be registered before Create, which looks up the dialog by its ID.
    ui::SetResources({{}, {}, kDialogs});
    ASSERT_TRUE(dlg.Create());
    window = dlg.GetSafeHwnd();
    window->activateWindow();
    // Keyboard focus needs an active window, and activation may arrive later than the call that
    // asks for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    dlg.SetScrollRange(kBar, 0, 255);
    dlg.SetScrollPos(kBar, 100);
  }
  void TearDown() override {
    dlg.DestroyWindow();
    // Other tests in the same program use the real dialog, so its resources are put back.
    UseProgramResources();
  }
  void Focus(int id) {
    dlg.GetDlgItem(id)->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(window->focusWidget(), dlg.GetDlgItem(id));
  }

  // Declared before the dialog, so it is constructed first and destroyed last.
  kqtest::MessageBoxRecorder boxes;
  RecordingDialog dlg;
  QWidget* window = nullptr;
};

// ---- Scroll bars ----

TEST_F(UiLayerTest, ClicksOnTheScrollBarPartsGiveTheirCodesAndLeaveTheBarStill) {
  struct Case {
    QStyle::SubControl part;
    int code;
  };
  const Case cases[] = {
      {QStyle::SC_ScrollBarSubLine, ui::SB_LINEUP},
      {QStyle::SC_ScrollBarAddLine, ui::SB_LINEDOWN},
      {QStyle::SC_ScrollBarSubPage, ui::SB_PAGEUP},
      {QStyle::SC_ScrollBarAddPage, ui::SB_PAGEDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    dlg.scrolls.clear();
    kqtest::ClickScrollBar(dlg, kBar, c.part);
    // One click gives the part's code and then the end code, both with position 0. The handler
    // gets no new position and would have to work it out itself.
    EXPECT_EQ(dlg.scrolls, (std::vector<Notification>{{c.code, 0}, {ui::SB_ENDSCROLL, 0}}));
    // The stored position and the slider on screen are checked separately; neither may move until
    // the program sets it.
    EXPECT_EQ(dlg.GetScrollPos(kBar), 100);
    EXPECT_EQ(Control<QScrollBar>(dlg, kBar)->sliderPosition(), 100);
  }
}

TEST_F(UiLayerTest, ADragReportsEachTrackPositionThenTheReleasePosition) {
  kqtest::DragThumbThrough(dlg, kBar, {110, 140, 255});
  // The last tracked value, 255, is repeated as the release position before the end code, which
  // carries 0.
  EXPECT_EQ(dlg.scrolls, (std::vector<Notification>{{ui::SB_THUMBTRACK, 110},
                                                    {ui::SB_THUMBTRACK, 140},
                                                    {ui::SB_THUMBTRACK, 255},
                                                    {ui::SB_THUMBPOSITION, 255},
                                                    {ui::SB_ENDSCROLL, 0}}));
  EXPECT_EQ(dlg.GetScrollPos(kBar), 100);
}

TEST_F(UiLayerTest, AMouseDragMovesTheTrackPositionButNotTheThumb) {
  kqtest::DragThumbByPixels(dlg, kBar, {5, 5, 5});
  // Guards the indexing from the end below: at least one track, the release and the end code are
  // expected.
  ASSERT_GE(dlg.scrolls.size(), 3u);
  std::vector<int> tracks;
  for (const Notification& n : dlg.scrolls)
    if (n.code == ui::SB_THUMBTRACK) tracks.push_back(n.position);
  ASSERT_FALSE(tracks.empty());
  // The thumb stays put while the mouse moves on, so the positions must still climb rather than
  // start again from 100.
  EXPECT_TRUE(std::is_sorted(tracks.begin(), tracks.end()));
  EXPECT_GT(tracks.back(), 100);
  // Measured from where the drag began, not from the unmoved thumb.
  const size_t n = dlg.scrolls.size();
  EXPECT_EQ(dlg.scrolls[n - 2], (Notification{ui::SB_THUMBPOSITION, tracks.back()}));
  EXPECT_EQ(dlg.scrolls[n - 1], (Notification{ui::SB_ENDSCROLL, 0}));
  EXPECT_EQ(dlg.GetScrollPos(kBar), 100);
}

TEST_F(UiLayerTest, OnlyTheProgramMovesAScrollBarAndThatNotifiesNobody) {
  auto* bar = Control<QScrollBar>(dlg, kBar);
  // The wheel, the keyboard and the right-click menu do nothing.
  QWheelEvent wheel(QPointF(5, 20), bar->mapToGlobal(QPointF(5, 20)), {}, QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // Sent straight to the bar, with an angle of -120, one ordinary wheel notch.
  QApplication::sendEvent(bar, &wheel);
  EXPECT_EQ(bar->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(dlg.GetScrollPos(kBar), 100);

  EXPECT_EQ(dlg.SetScrollPos(kBar, 200), 100);  // the previous position
  EXPECT_EQ(dlg.GetScrollPos(kBar), 200);
  EXPECT_EQ(bar->sliderPosition(), 200);
  EXPECT_TRUE(dlg.scrolls.empty());

  // Starting at -1 makes an output that was never written show up as a failure.
  int minimum = -1, maximum = -1;
  dlg.GetScrollRange(kBar, &minimum, &maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 255);
}

// ---- Notifications from the user only ----

TEST_F(UiLayerTest, ListAndCheckBoxNotifyOnlyWhenTheUserActs) {
  // Position -1 appends, so the order stays b, a, c.
  for (const char* entry : {"b", "a", "c"}) dlg.InsertString(kList, -1, entry);
  // Inserted where asked, not sorted, and nothing selected by the insertion.
  EXPECT_EQ(dlg.GetLBText(kList, 0), "b");
  EXPECT_EQ(dlg.GetCurSel(kList), -1);
  EXPECT_EQ(dlg.GetDlgItemText(kList), "");

  // Changes made by the program must be silent. They also set up the next steps: entry 2 is
  // selected before the user picks 1, and the box is checked before the click clears it.
  dlg.SetCurSel(kList, 2);
  dlg.CheckDlgButton(kCheck, 1);
  EXPECT_TRUE(dlg.selChanges.empty());
  EXPECT_TRUE(dlg.clicks.empty());

  kqtest::PickListEntry(dlg, kList, 1);
  EXPECT_EQ(dlg.selChanges, std::vector<int>{1});  // the handler sees the new selection
  kqtest::Click(dlg, kCheck);
  EXPECT_EQ(dlg.clicks, std::vector<int>{kCheck});
  EXPECT_EQ(dlg.IsDlgButtonChecked(kCheck), 0);  // it toggled itself off again

  // The list has three entries, so 7 is out of range; the call also drops the selection that was
  // there.
  EXPECT_EQ(dlg.SetCurSel(kList, 7), -1);  // no such position: no selection
  EXPECT_EQ(dlg.GetCurSel(kList), -1);
}

// ---- Keyboard ----

// Enter clicks the focused push button, else it is the OK command; Escape is
// the cancel command wherever the focus is.
TEST_F(UiLayerTest, EnterAndEscapeFollowTheDialogRules) {
  struct Case {
    int focus;
    Qt::Key key;
    std::vector<int> ends;
    std::vector<int> clicks;
  };
  // Key_Return is the main key and Key_Enter the one on the keypad; both appear as Enter. Each row
  // expects either a command or a click, never both.
  const Case cases[] = {
      {kButton, Qt::Key_Return, {}, {kButton}},
      {kEdit, Qt::Key_Enter, {ui::IDOK}, {}},
      {kList, Qt::Key_Return, {ui::IDOK}, {}},
      {kCheck, Qt::Key_Return, {ui::IDOK}, {}},  // a check box is no push button
      {kEdit, Qt::Key_Escape, {ui::IDCANCEL}, {}},
      {kButton, Qt::Key_Escape, {ui::IDCANCEL}, {}},
      {kList, Qt::Key_Escape, {ui::IDCANCEL}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << c.focus << ", key " << c.key);
    dlg.ends.clear();
    dlg.clicks.clear();
    // Focus has to be set after the previous case, since the key acts on whichever control holds
    // it.
    Focus(c.focus);
    kqtest::PressKey(dlg, c.key);
    EXPECT_EQ(dlg.ends, c.ends);
    EXPECT_EQ(dlg.clicks, c.clicks);
  }
}

TEST_F(UiLayerTest, EnterOutsideAPushButtonClicksTheDefaultPushButton) {
  // A second dialog beside the fixture's own; it must be activated here and destroyed at the end,
  // because TearDown handles only dlg.
  RecordingDialog withDefault(kTemplateId + 1);
  ASSERT_TRUE(withDefault.Create());
  QWidget* w = withDefault.GetSafeHwnd();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  withDefault.GetDlgItem(kEdit)->setFocus();
  kqtest::PressKey(withDefault, Qt::Key_Return);
  // The default button takes Enter from the edit, and the OK command is not issued as well.
  EXPECT_EQ(withDefault.clicks, std::vector<int>{kDefaultButton});
  EXPECT_TRUE(withDefault.ends.empty());
  // A focused push button still takes Enter itself.
  withDefault.GetDlgItem(kButton)->setFocus();
  kqtest::PressKey(withDefault, Qt::Key_Return);
  EXPECT_EQ(withDefault.clicks, (std::vector<int>{kDefaultButton, kButton}));
  withDefault.DestroyWindow();
}

// ---- Message boxes ----

TEST_F(UiLayerTest, MessageBoxesCarryOwnerTitleTextAndIcon) {
  dlg.MessageBox("端口打开失败！");
  dlg.MessageBox("错误", ui::MessageIcon::Stop);
  // Must hold before the boxes are read by index below.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  for (const ui::MessageBoxRequest& box : boxes.Boxes()) {
    EXPECT_EQ(box.owner, window);
    // The title is the application name set in main.
    EXPECT_EQ(box.title, "KQ_Vorn_Control");
  }
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"端口打开失败！", "错误"}));
  EXPECT_EQ(boxes.Boxes()[0].icon, ui::MessageIcon::None);
  EXPECT_EQ(boxes.Boxes()[1].icon, ui::MessageIcon::Stop);
}

TEST_F(UiLayerTest, WithoutARecorderTheBoxIsAModalQtBoxWithOneOkButton) {
  // Put the real box back for this test.
  ui::MessageBoxFunction recorder = ui::SetMessageBoxFunction({});
  // Values are copied out while the box is open, so they can be checked after it has closed.
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    int buttons = 0;
    QString buttonText;
  } seen;
  // Has to be arranged before MessageBox is called, because that call does not return until the
  // box is closed.
  kqtest::WhenModalOpens(window, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
            static_cast<int>(box->buttons().size()), box->buttons().value(0)->text()};
    // Ends the modal box; without this click the test would wait on it.
    box->buttons().value(0)->click();
  });
  dlg.MessageBox("错误", ui::MessageIcon::Stop);
  // Hands the recorder back so that later boxes are captured again.
  ui::SetMessageBoxFunction(std::move(recorder));

  EXPECT_EQ(seen.title, "KQ_Vorn_Control");
  EXPECT_EQ(seen.text, "错误");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.parent, window);
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_EQ(seen.buttonText, "OK");
}

// ---- Controls for automation ----

QString AccessibleName(QWidget* widget) {
  // Returns what a screen reader or automation tool would get as the name, or an empty string for
  // a widget without an accessible interface.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Name) : QString();
}

TEST_F(UiLayerTest, EveryControlIsNamedByItsIdAndReadsAsOnScreen) {
  for (const ui::DialogControl& control : kControls) {
    QWidget* widget = dlg.GetDlgItem(control.id);
    ASSERT_NE(widget, nullptr) << control.id;
    EXPECT_EQ(widget->objectName(), QString::number(control.id));
    EXPECT_EQ(widget->accessibleDescription(), QString::number(control.id));
  }
  struct Case {
    int id;
    const char* name;
  };
  const Case cases[] = {{kButton, "执行"}, {kCheck, "勾选"}, {kEdit, "数值"}, {kList, "列表"}, {kBar, "滑块"}};
  for (const Case& c : cases) EXPECT_EQ(AccessibleName(dlg.GetDlgItem(c.id)), QString::fromUtf8(c.name)) << c.id;
  // Buttons follow their text.
  dlg.SetDlgItemText(kButton, "停止");
  EXPECT_EQ(AccessibleName(dlg.GetDlgItem(kButton)), "停止");
}

// ---- Reading and writing controls ----

TEST_F(UiLayerTest, EditsReadAsSignedDecimalNumbers) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading spaces and one sign are accepted, and reading stops at the first other character, so
  // "12abc" is 12. Text without digits gives 0, and so does 2147483648, one above the largest int:
  // it is neither clamped nor wrapped. The smallest int is written as a subtraction because the
  // literal 2147483648 does not fit in an int.
  const Case cases[] = {
      {"15", 15}, {"  -7", -7}, {"+3", 3}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-", 0}, {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    dlg.SetDlgItemText(kEdit, c.text);
    EXPECT_EQ(dlg.GetDlgItemInt(kEdit), c.value) << '"' << c.text << '"';
  }
  dlg.SetDlgItemInt(kEdit, -42);
  EXPECT_EQ(dlg.GetDlgItemText(kEdit), "-42");
  // An ID that no control has gives a null widget and an empty text.
  EXPECT_EQ(dlg.GetDlgItem(9999), nullptr);
  EXPECT_EQ(dlg.GetDlgItemText(9999), "");
}

// ---- Dialog units ----

TEST(DialogUnitsTest, UnitsScaleWithTheFontsBaseUnits) {
  // 52 letters 364 px wide, 14 px high: base units 7 x 14.
  const ui::BaseUnits base = ui::BaseUnitsFrom(364, 14);
  // The width is averaged over the 52 letters: 364 / 52 = 7.
  EXPECT_EQ(base.x, 7);
  EXPECT_EQ(base.y, 14);
  // A horizontal unit is a quarter of the base width: 502 * 7 / 4 = 878.5.
  EXPECT_EQ(ui::HorizontalPixels(502, base), 879);  // 878.5 rounds up
  // A vertical unit is an eighth of the base height: 449 * 14 / 8 = 785.75, rounded to 786.
  EXPECT_EQ(ui::VerticalPixels(449, base), 786);
  // Position and size are each scaled on their own: x is 4 * 7 / 4 = 7, y is 8 * 14 / 8 = 14, the
  // width is 40 * 7 / 4 = 70, and the height is 14 * 14 / 8 = 24.5, rounded up to 25.
  const ui::PixelRect r = ui::ToPixels({4, 8, 40, 14}, base);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{7, 14, 70, 25}));
}

}  // namespace
