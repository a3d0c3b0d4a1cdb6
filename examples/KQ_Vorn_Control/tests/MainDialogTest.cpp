// The main dialog as a whole: its controls and their initial state, the
// layout columns, the about box, painting while minimised, and what closing
// the dialog does on the line.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "AboutDlg.h"
#include "Corvane.h"
#include "DialogTestSupport.h"
#include "ProgramResources.h"
#include "Resource.h"
#include "ui/Resources.h"

namespace {

using kqtest::Control;
using ui::ControlKind;

// ---- Controls of the template ----

struct ControlRow {
  // Key for both sides of a check: TemplateRowOf finds the template row by it, GetDlgItem the live
  // widget.
  int id;
  ControlKind kind;
  // Compared for kinds other than Edit and ComboBox. Rows of those two kinds hold "" even where
  // the control starts filled: 1006 has "" here but shows "3", which the initial state tests
  // check.
  const char* text;  // what the control shows at creation
};

// Every control with an ID of its own, as the dialog's control table lists it.
const ControlRow kControlTable[] = {
    {1061, ControlKind::GroupBox, "光源控制器连接"},
    {1010, ControlKind::Static, "端口："},
    {1006, ControlKind::Edit, ""},
    {1068, ControlKind::Static, "ID："},
    {1007, ControlKind::Edit, ""},
    {1088, ControlKind::Static, "波特率:"},
    {1087, ControlKind::ComboBox, ""},
    {1078, ControlKind::CheckBox, "切换恒流"},
    {1002, ControlKind::PushButton, "连接端口"},
    {1003, ControlKind::PushButton, "断开连接"},
    {1058, ControlKind::PushButton, "查询模块"},
    {1059, ControlKind::PushButton, "连接模块"},
    {1060, ControlKind::Static, "搜索模块ID列表"},
    {1057, ControlKind::ComboBox, ""},
    {1062, ControlKind::GroupBox, "光源控制器参数设定"},
    {1025, ControlKind::Static, "CH0"},
    {1026, ControlKind::Static, "CH1"},
    {1027, ControlKind::Static, "CH2"},
    {1028, ControlKind::Static, "CH3"},
    {1036, ControlKind::Static, "触发延时(1~20480 单位us)："},
    {1031, ControlKind::Edit, ""},
    {1032, ControlKind::Edit, ""},
    {1033, ControlKind::Edit, ""},
    {1034, ControlKind::Edit, ""},
    {1049, ControlKind::Static, "频闪保持(1~20480 单位us)："},
    {1037, ControlKind::Edit, ""},
    {1038, ControlKind::Edit, ""},
    {1039, ControlKind::Edit, ""},
    {1040, ControlKind::Edit, ""},
    {1050, ControlKind::Static, "输出电流："},
    {1070, ControlKind::ComboBox, ""},
    {1071, ControlKind::ComboBox, ""},
    {1072, ControlKind::ComboBox, ""},
    {1073, ControlKind::ComboBox, ""},
    {1051, ControlKind::Static, "控制模式："},
    {1074, ControlKind::ComboBox, ""},
    {1075, ControlKind::ComboBox, ""},
    {1076, ControlKind::ComboBox, ""},
    {1077, ControlKind::ComboBox, ""},
    {1035, ControlKind::PushButton, "设定参数"},
    {1041, ControlKind::PushButton, "得到参数"},
    {1056, ControlKind::GroupBox, "文件加载和保存"},
    {1000, ControlKind::PushButton, "加载文件"},
    {1001, ControlKind::PushButton, "保存文件"},
    {1004, ControlKind::PushButton, "保存到Flash"},
    {1063, ControlKind::GroupBox, "光源亮度调节"},
    {1064, ControlKind::Static, "CH0"},
    {1065, ControlKind::Static, "CH1"},
    {1066, ControlKind::Static, "CH2"},
    {1067, ControlKind::Static, "CH3"},
    {1014, ControlKind::Edit, ""},
    {1017, ControlKind::Edit, ""},
    {1020, ControlKind::Edit, ""},
    {1023, ControlKind::Edit, ""},
    {1013, ControlKind::PushButton, "ON"},
    {1016, ControlKind::PushButton, "ON"},
    {1019, ControlKind::PushButton, "ON"},
    {1022, ControlKind::PushButton, "ON"},
    {1015, ControlKind::VScrollBar, ""},
    {1018, ControlKind::VScrollBar, ""},
    {1021, ControlKind::VScrollBar, ""},
    {1024, ControlKind::VScrollBar, ""},
    {1054, ControlKind::GroupBox, "光源控制器模组ID设定"},
    {1055, ControlKind::Static, "New ID"},
    {1052, ControlKind::Edit, ""},
    {1053, ControlKind::PushButton, "设定"},
    {1069, ControlKind::Edit, ""},
    {1009, ControlKind::Static, "连接状态"},
    {1012, ControlKind::Icon, ""},
    {1079, ControlKind::PushButton, "通道同时打开"},
    {1083, ControlKind::PushButton, "通道同时关闭"},
    {1029, ControlKind::Icon, ""},
    {1030, ControlKind::Icon, ""},
    {1042, ControlKind::Icon, ""},
    {1043, ControlKind::Icon, ""},
    {1080, ControlKind::PushButton, "更新通道状态"},
    {1081, ControlKind::Edit, ""},
    {1082, ControlKind::Edit, ""},
    {1084, ControlKind::Edit, ""},
    {1085, ControlKind::Edit, ""},
    {1093, ControlKind::Edit, ""},
    {1086, ControlKind::PushButton, "更新通道PWM"},
    {1089, ControlKind::PushButton, "模块型号"},
    {1090, ControlKind::Edit, ""},
    {1091, ControlKind::PushButton, "模块当前版本"},
    {1092, ControlKind::Edit, ""},
};

// Tells whether the live widget has the Qt class that stands for a template kind. Static and Icon
// are both a QLabel, so this check alone can't tell them apart. A null widget gives false, because
// qobject_cast passes null through.
bool IsKind(QWidget* w, ControlKind kind) {
  switch (kind) {
    case ControlKind::Static:
    case ControlKind::Icon:
      return qobject_cast<QLabel*>(w);
    case ControlKind::Edit:
      // One line edits are a QLineEdit, the multi-line ones a QPlainTextEdit; which id must be
      // which is checked with the styles.
      return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    case ControlKind::PushButton:
      return qobject_cast<QPushButton*>(w);
    case ControlKind::CheckBox:
      return qobject_cast<QCheckBox*>(w);
    case ControlKind::GroupBox:
      return qobject_cast<QGroupBox*>(w);
    case ControlKind::ComboBox:
      // The qobject_cast comes first, so the static_cast runs only on a widget already known to be
      // a combo box. A list that can't be edited counts as the wrong kind.
      return qobject_cast<QComboBox*>(w) && static_cast<QComboBox*>(w)->isEditable();
    case ControlKind::VScrollBar:
      return qobject_cast<QScrollBar*>(w) && static_cast<QScrollBar*>(w)->orientation() == Qt::Vertical;
  }
  return false;
}

// Scans the template and returns the first row with this id, as a pointer into the template
// itself, or null if there is none. Only ids of a control's own make sense here: IDC_STATIC is
// shared by several rows and would give just the first of them.
const ui::DialogControl* TemplateRowOf(int id) {
  for (const ui::DialogControl& c : kMainDialogTemplate.controls)
    if (c.id == id) return &c;
  return nullptr;
}

using MainDialogTest = kqtest::MainDialogFixture;

// Equal counts, together with a template row found for each table row, mean that neither side has
// an id the other lacks, as long as ids don't repeat. A control added to the template therefore
// needs a row in kControlTable too.
TEST_F(MainDialogTest, EveryControlOfTheTableExistsWithItsKindAndText) {
  size_t withId = 0;
  // The comparison adds 1 for a row with its own id and 0 for a row that shares IDC_STATIC.
  for (const ui::DialogControl& c : kMainDialogTemplate.controls) withId += c.id != IDC_STATIC;
  EXPECT_EQ(withId, std::size(kControlTable));  // and no others

  for (const ControlRow& row : kControlTable) {
    SCOPED_TRACE(row.id);
    const ui::DialogControl* templateRow = TemplateRowOf(row.id);
    ASSERT_NE(templateRow, nullptr);
    EXPECT_EQ(templateRow->kind, row.kind);
    QWidget* w = dlg.GetDlgItem(row.id);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsKind(w, row.kind));
    // Qt reports a child as visible only while its window is shown, so this also needs the dialog
    // to be on screen.
    EXPECT_TRUE(w->isVisible());
    if (row.kind != ControlKind::Edit && row.kind != ControlKind::ComboBox) {
      EXPECT_EQ(dlg.GetDlgItemText(row.id), row.text);
    }
  }
  EXPECT_EQ(dlg.GetWindowText(), "数字光源控制器");
}

// Both inner frames have the same caption, so they are told apart by their order in the template:
// the first holds four channel labels, the second has PWM and StsVal as well.
TEST_F(MainDialogTest, LabelsWithoutIdsStandInTheirInnerGroups) {
  // Texts of each frame without an ID, and what stands inside it.
  std::multimap<std::string, std::string> inside;
  const ui::DialogControl* frames[2] = {};
  // The first match fills slot 0 and a later one slot 1, so frames[1] stays null unless the
  // caption occurs at least twice.
  for (const ui::DialogControl& c : kMainDialogTemplate.controls)
    if (c.kind == ControlKind::GroupBox && std::string(c.text) == "通道状态指示灯")
      frames[frames[0] ? 1 : 0] = &c;
  ASSERT_NE(frames[1], nullptr) << "two inner groups \"通道状态指示灯\"";
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> labels;
    // A frame and the controls in it carry the same group number. Asking for Static leaves out the
    // frame itself, and asking for IDC_STATIC leaves out labels that have their own id.
    for (const ui::DialogControl& c : kMainDialogTemplate.controls)
      if (c.group == frames[i]->group && c.kind == ControlKind::Static && c.id == IDC_STATIC) labels.push_back(c.text);
    // Sorted so that the order of rows in the template doesn't matter. The expected lists below
    // must then be in byte order too.
    std::sort(labels.begin(), labels.end());
    const std::vector<std::string> expected = i == 0 ? std::vector<std::string>{"CH0", "CH1", "CH2", "CH3"}
                                                     : std::vector<std::string>{"CH0", "CH1", "CH2", "CH3", "PWM", "StsVal"};
    EXPECT_EQ(labels, expected) << "inner group " << i;
  }
}

// Styles the table asks for beyond kind and text.
TEST_F(MainDialogTest, EditsAndListsHaveTheirStyles) {
  const int readOnly[] = {1014, 1017, 1020, 1023, 1069, 1090, 1092};
  // Each of these is also in readOnly. They are handled first in the loop because their widget
  // class differs from that of the other edits.
  const int multiLine[] = {1090, 1092};
  for (const ControlRow& row : kControlTable) {
    if (row.kind == ControlKind::Edit) {
      SCOPED_TRACE(row.id);
      const bool ro = std::count(std::begin(readOnly), std::end(readOnly), row.id) > 0;
      const bool ml = std::count(std::begin(multiLine), std::end(multiLine), row.id) > 0;
      if (ml) {
        auto* edit = Control<QPlainTextEdit>(dlg, row.id);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);  // lines scroll sideways
        // The checks below are for a QLineEdit, which a multi-line edit is not.
        continue;
      }
      auto* edit = Control<QLineEdit>(dlg, row.id);
      ASSERT_NE(edit, nullptr);
      // Compared in both directions: an edit missing from readOnly must accept typing, so a field
      // that becomes read-only by mistake fails as well.
      EXPECT_EQ(edit->isReadOnly(), ro);
      // Masked, because alignment() also carries the vertical flags.
      EXPECT_TRUE(edit->alignment() & Qt::AlignHCenter);
      EXPECT_EQ(edit->hasFrame(), row.id != 1069);  // the status line has no border
    }
    if (row.kind == ControlKind::ComboBox) {
      EXPECT_TRUE(TemplateRowOf(row.id)->styles & ui::style::Sort) << row.id;
    }
  }
  EXPECT_TRUE(TemplateRowOf(1080)->styles & ui::style::Multiline);
  EXPECT_TRUE(TemplateRowOf(1086)->styles & ui::style::Multiline);
}

// ---- Layout: the groups in their columns ----

QRect Area(const ui::DialogControl& c) { return {c.rect.x, c.rect.y, c.rect.cx, c.rect.cy}; }

// Works on the template's rectangles alone, in template units; no widget is measured.
// QRect::right() and bottom() name the last unit inside, so frames may touch without failing: one
// at y 0 with height 10 has bottom 9, and 9 < 10 lets the next start at 10.
TEST_F(MainDialogTest, EachGroupsControlsLieInsideItsFrameAndTheFramesInTheirColumns) {
  std::map<int, QRect> frameOfGroup;
  // One frame per group number; a second frame with the same number would replace the first here.
  for (const ui::DialogControl& c : kMainDialogTemplate.controls)
    if (c.kind == ControlKind::GroupBox) frameOfGroup[c.group] = Area(c);
  const QRect dialog(0, 0, kMainDialogTemplate.cx, kMainDialogTemplate.cy);
  for (const ui::DialogControl& c : kMainDialogTemplate.controls) {
    SCOPED_TRACE(c.id == IDC_STATIC ? std::string(c.text) : std::to_string(c.id));
    EXPECT_TRUE(dialog.contains(Area(c)));
    // Group 0 is treated as standing in no frame. Frames are skipped because the entry under their
    // number is their own rectangle. A group number without a frame makes at() throw, which fails
    // the test.
    if (c.group != 0 && c.kind != ControlKind::GroupBox) {
      EXPECT_TRUE(frameOfGroup.at(c.group).contains(Area(c)));
    }
  }
  auto frame = [&](int id) { return Area(*TemplateRowOf(id)); };
  const QRect connection = frame(1061), param = frame(1062), file = frame(1056);
  const QRect intensity = frame(1063), moduleId = frame(1054);
  // The status edit, its label and its lamp have no frame of their own, so their bounding
  // rectangle stands in for one.
  const QRect status = frame(1069).united(frame(1009)).united(frame(1012));
  QRect sync, info;
  // These two frames are looked up by caption. If one isn't found its rectangle stays empty at 0,
  // 0, and the comparisons with the frame above it fail, since nothing inside the dialog ends
  // above 0.
  for (const ui::DialogControl& c : kMainDialogTemplate.controls) {
    if (c.kind == ControlKind::GroupBox && std::string(c.text) == "同步控制") sync = Area(c);
    if (c.kind == ControlKind::GroupBox && std::string(c.text) == "控制模块信息") info = Area(c);
  }
  // Left column, top to bottom; right column, top to bottom; both left of / right of each other.
  EXPECT_LT(connection.bottom(), param.top());
  EXPECT_LT(param.bottom(), file.top());
  EXPECT_LT(intensity.bottom(), moduleId.top());
  EXPECT_LT(moduleId.bottom(), status.top());
  for (const QRect& left : {connection, param, file})
    for (const QRect& right : {intensity, moduleId, status}) EXPECT_LT(left.right(), right.left());
  // The last two span the width below both columns; the inner groups sit in the first.
  for (const QRect& above : {file, status}) EXPECT_LT(above.bottom(), sync.top());
  EXPECT_LT(sync.bottom(), info.top());
  for (const QRect& wide : {sync, info}) {
    // Wide means covering both columns: from the left column's left edge or further out, to the
    // right column's right edge or beyond.
    EXPECT_LE(wide.left(), connection.left());
    EXPECT_GE(wide.right(), intensity.right());
  }
}

// ---- Initial state ----

TEST_F(MainDialogTest, EditsStartWithTheirFixedTextsAndAllOthersEmpty) {
  const std::map<int, std::string> initial = {{1006, "3"},  {1007, "10"}, {1081, "100"}, {1082, "99"},
                                              {1084, "98"}, {1085, "97"}, {1093, "15"}};
  for (const ControlRow& row : kControlTable) {
    if (row.kind != ControlKind::Edit) continue;
    // An edit that isn't in the map must be empty, so a new default text needs an entry there.
    const auto it = initial.find(row.id);
    EXPECT_EQ(dlg.GetDlgItemText(row.id), it == initial.end() ? "" : it->second) << row.id;
  }
}

// The template asks for the Sort style, yet the entries must keep the order listed here, because
// handlers work with the row number. Sorted as text, "115200" would come before "2400" and each
// speed would move to another row.
TEST_F(MainDialogTest, ListsAreFilledInOrderDespiteTheSortStyle) {
  struct Case {
    std::vector<int> ids;
    std::vector<std::string> entries;
    // Row selected at the start; -1 means none, and the control's text is then empty.
    int selected;
    bool enabled;
  };
  const Case cases[] = {
      {{1074, 1075, 1076, 1077}, {"PWM", "Soft STROBE", "上升沿", "下降沿", "电平触发"}, -1, true},
      {{1070, 1071, 1072, 1073}, {"1500mA", "4000mA", "8000mA"}, 0, false},
      {{1087}, {"2400", "9600", "38400", "115200"}, 1, true},
      {{1057}, {}, -1, true},
  };
  for (const Case& c : cases) {
    for (int id : c.ids) {
      SCOPED_TRACE(id);
      std::vector<std::string> entries;
      for (int i = 0; i < dlg.GetCount(id); ++i) entries.push_back(dlg.GetLBText(id, i));
      EXPECT_EQ(entries, c.entries);
      EXPECT_EQ(dlg.GetCurSel(id), c.selected);
      // The test for a negative row comes first, so -1 is never used as an index into entries.
      EXPECT_EQ(dlg.GetDlgItemText(id), c.selected < 0 ? "" : c.entries[c.selected]);
      EXPECT_EQ(dlg.IsDlgItemEnabled(id), c.enabled);
    }
  }
  EXPECT_EQ(dlg.GetDlgItemText(1087), "9600");
  EXPECT_EQ(dlg.GetDlgItemText(1070), "1500mA");
}

// The members are not filled from the controls at the start: m_nModuleID is -1 while its edit
// shows "10", and nCurrent is 7 while the current lists stand on row 0. Code that reads a member
// before a handler has set it gets these values, not what is on screen.
TEST_F(MainDialogTest, MembersSlidersAndLampsStartAsConstructed) {
  EXPECT_EQ(dlg.m_nModuleID, -1);
  EXPECT_EQ(dlg.m_nComPort, -1);
  EXPECT_EQ(dlg.m_nNewID, -1);
  EXPECT_EQ(dlg.m_bConstCurrent, 0);
  for (const ChannelParam& p : dlg.m_ChParam) {
    // Put into vectors so that one comparison covers the six fields and a failure prints them
    // together.
    EXPECT_EQ((std::vector<int>{p.nOnOff, p.nIntensity, p.nTrigDelay, p.nHoldTime, p.nCurrent, p.nCtlMode}),
              (std::vector<int>{0, 50, 2000, 2000, 7, 1}));
  }
  // The control members are bound to their controls.
  EXPECT_EQ(dlg.m_comboBaudrate.GetCurSel(), 1);
  EXPECT_EQ(dlg.m_comboModuleList.GetDlgCtrlID(), 1057);
  for (int c = 0; c < 4; ++c) {
    // The ids of both kinds of list run on without gaps, so channel c is the first id plus c. The
    // sliders' ids go up in steps of 3 (1015, 1018, 1021, 1024) and are taken from an array
    // instead.
    EXPECT_EQ(dlg.m_comboCtlMode[c].GetDlgCtrlID(), 1074 + c);
    EXPECT_EQ(dlg.m_comboCurrent[c].GetDlgCtrlID(), 1070 + c);
    EXPECT_EQ(dlg.m_scrollIntensity[c].GetDlgCtrlID(), kScrollIntensityIds[c]);
    // Starts outside the expected range, so a call that leaves the variables untouched fails.
    int minimum = -1, maximum = -1;
    dlg.m_scrollIntensity[c].GetScrollRange(&minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 255);
  }
  EXPECT_FALSE(dlg.m_hIconOff.IsNull());
  EXPECT_FALSE(dlg.m_hIconOn.IsNull());
  // The two icons must differ, or the next check could not tell a lamp that is off from one that
  // is on.
  EXPECT_FALSE(dlg.m_hIconOn == dlg.m_hIconOff);
  for (int id : {1012, 1029, 1030, 1042, 1043}) EXPECT_TRUE(dlg.GetDlgItemIcon(id) == dlg.m_hIconOff) << id;
  EXPECT_EQ(dlg.IsDlgButtonChecked(1078), 0);
  EXPECT_FALSE(dlg.GetIcon(true).IsNull());
}

// The id as object name is also what the tests rely on to find a control with findChild, as
// FocusAndPress does. The accessible name is separate and meant to be read.
TEST_F(MainDialogTest, EveryControlNamesItsIdForAutomation) {
  for (const ControlRow& row : kControlTable) {
    QWidget* w = dlg.GetDlgItem(row.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QString::number(row.id));
    EXPECT_EQ(w->accessibleDescription(), QString::number(row.id));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << row.id << " has no accessible name";
  }
  struct Case {
    int id;
    const char* name;
  };
  // A button or check box is named by its own text. Other controls take the name from their
  // labels, without the colon or the range in brackets: the edit beside "端口：" is "端口", and 1033
  // joins its column and row headings into "CH2 触发延时".
  const Case cases[] = {{1002, "连接端口"},     {1078, "切换恒流"},     {1006, "端口"},
                        {1033, "CH2 触发延时"}, {1073, "CH3 输出电流"}, {1015, "CH0 亮度调节"}};
  for (const Case& c : cases)
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dlg.GetDlgItem(c.id))->text(QAccessible::Name),
              QString::fromUtf8(c.name));
}

// ---- Window icons ----

class WorkingDirectory {
 public:
  // The old directory is saved in the initialiser, before the body changes it. The current
  // directory belongs to the whole process, so anything that runs while this object lives sees the
  // new one.
  explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Creates one dialog before Company.ico exists and one after, in an empty directory of its own, so
// that a file lying in the real working directory can't affect the result. The large icon is there
// even without the file.
TEST(MainDialogIconTest, CompanyIcoInTheWorkingDirectoryBecomesTheSmallIconElseItIsRemoved) {
  kqtest::MessageBoxRecorder boxes;
  std::string pattern = (std::filesystem::temp_directory_path() / "kqvorn-icon-XXXXXX").string();
  // mkdtemp writes the final name over the XXXXXX in place, so the directory's path can be taken
  // from pattern only after this call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  WorkingDirectory cwd(dir);
  {
    CKQ_Vorn_ControlDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.GetIcon(false).IsNull());
    EXPECT_FALSE(dlg.GetIcon(true).IsNull());
    dlg.DestroyWindow();
  }
  QImage picture(16, 16, QImage::Format_ARGB32);
  // One plain colour, so that a single pixel at the centre is enough to recognise the picture.
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save("Company.ico", "ICO"));
  {
    CKQ_Vorn_ControlDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const ui::Icon small = dlg.GetIcon(false);
    ASSERT_FALSE(small.IsNull());
    EXPECT_EQ(small.Width(), 16);
    EXPECT_EQ(small.Pixmap()->toImage().pixelColor(8, 8), QColor(Qt::blue));
    dlg.DestroyWindow();
  }
  // The directory is still the current one here, which POSIX allows; cwd switches back when the
  // test returns.
  std::filesystem::remove_all(dir);
}

// ---- The about item on the context menu ----

// Picks the menu item whose data is `command` as soon as the popup is up.
void WhenPopupOpens(unsigned command, std::vector<std::string>* itemsSeen) {
  // An open popup holds up its caller in QMenu::exec, so a timer has to act from inside that event
  // loop. Call this before opening the menu. The lambda keeps a copy of the itemsSeen pointer, so
  // the vector must live until the menu has closed.
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Ticks without a menu are counted, and the 1000th gives up: at 5 ms each, after about 5
    // seconds.
    if (!menu && ++*tries < 1000) return;
    // Stopped before anything is picked, so no later tick handles the same menu again.
    timer->stop();
    timer->deleteLater();
    if (!menu) {
      ADD_FAILURE() << "no context menu opened";
      return;
    }
    QAction* pick = nullptr;
    // The entries are recorded in menu order, with "-" for a separator, so that callers can check
    // positions as well as texts.
    for (QAction* action : menu->actions()) {
      itemsSeen->push_back(action->isSeparator() ? "-" : action->text().toStdString());
      if (!action->isSeparator() && action->data().toUInt() == command) pick = action;
    }
    // Without the wanted item the menu is closed, or exec would go on waiting and the test would
    // hang.
    if (!pick) {
      menu->close();
      return;
    }
    // As the user picks it: QMenu::exec returns only an item activated so.
    menu->setActiveAction(pick);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  timer->start(5);
}

// Sent rather than posted: the call returns once the window has dealt with the event, menu
// included, so callers can check the outcome on the next line. WhenPopupOpens must already be
// waiting.
void OpenContextMenu(QWidget* window) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(window, &event);
}

// Two waits are set up before the menu opens: one picks the item, the other reads the about box
// and closes it. The box is gone by the time of the checks, so what it showed is copied into seen.
TEST_F(MainDialogTest, TheAboutItemEndsTheContextMenuAfterASeparatorAndOpensTheAboutBox) {
  struct AboutSeen {
    QString title;
    std::vector<QString> labels;
    QString button;
    bool showsAppIcon = false;
  } seen;
  kqtest::WhenModalOpens(dlg.GetSafeHwnd(), [&](QWidget* about) {
    seen.title = about->windowTitle();
    const QImage appIcon = ui::LoadIcon(IDR_MAINFRAME).Pixmap()->toImage();
    for (QLabel* label : about->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) seen.labels.push_back(label->text());
      // Compared as images, pixel by pixel, because the label holds its own pixmap.
      if (!label->pixmap().isNull() && label->pixmap().toImage() == appIcon) seen.showsAppIcon = true;
    }
    auto* ok = about->findChild<QPushButton*>(QString::number(IDOK));
    ASSERT_NE(ok, nullptr);
    seen.button = ok->text();
    // Enter on no focused push button clicks the default "确定".
    about->findChild<QLabel*>()->setFocus();
    QTest::keyClick(about, Qt::Key_Return);
  });
  std::vector<std::string> items;
  WhenPopupOpens(IDM_ABOUTBOX, &items);
  OpenContextMenu(dlg.GetSafeHwnd());

  // Ends the test here if there are fewer than two entries, since size() - 2 would wrap round.
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[items.size() - 2], "-");
  EXPECT_EQ(items.back(), "关于 KQ_Vorn_Control(&A)...");
  EXPECT_EQ(seen.title, "关于 KQ_Vorn_Control");
  // Searched for rather than indexed, since findChildren's order is not what is being tested.
  EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "KQ_Vorn_Control 1.0 版"), seen.labels.end());
  EXPECT_EQ(seen.button, "确定");
  EXPECT_TRUE(seen.showsAppIcon);
  EXPECT_TRUE(dlg.GetSafeHwnd()->isVisible());  // the about box closed, the dialog stays
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainDialogTest, TheCloseItemOfTheContextMenuClosesTheDialog) {
  std::vector<std::string> items;
  WhenPopupOpens(ui::SC_CLOSE, &items);
  OpenContextMenu(dlg.GetSafeHwnd());
  // An empty list would mean that no menu came up, and the next check would then say nothing about
  // the close item.
  ASSERT_FALSE(items.empty());
  EXPECT_FALSE(dlg.GetSafeHwnd()->isVisible());
}

// ---- Painting while minimised ----

class PaintableDlg : public CKQ_Vorn_ControlDlg {
 public:
  using CKQ_Vorn_ControlDlg::OnPaint;
};

// Calls OnPaint directly with a painter on an image, so the result doesn't depend on whether the
// window system paints a minimised window.
TEST(MainDialogPaintTest, WhileMinimisedTheApplicationIconIsDrawnInTheMiddle) {
  kqtest::MessageBoxRecorder boxes;
  PaintableDlg dlg;
  ASSERT_TRUE(dlg.Create());
  QWidget* window = dlg.GetSafeHwnd();
  window->showMinimized();
  ASSERT_TRUE(dlg.IsIconic());
  QImage canvas(window->size(), QImage::Format_ARGB32);
  // A marker colour: a pixel that is still magenta afterwards was not painted.
  canvas.fill(Qt::magenta);
  {
    // The inner block ends the painter before the canvas is read.
    QPainter painter(&canvas);
    ui::PaintDC dc(painter, *window);
    dlg.OnPaint(dc);
  }
  const QImage icon = ui::LoadIcon(IDR_MAINFRAME).Pixmap()->toImage().convertToFormat(QImage::Format_ARGB32);
  // Half of the space left over, with an odd remainder rounded up: 69 spare pixels put the icon at
  // 35, 68 put it at 34. OnPaint must round the same way for the pixel check below to hold.
  const int x = (window->width() - ui::kSystemIconSize + 1) / 2;
  const int y = (window->height() - ui::kSystemIconSize + 1) / 2;
  EXPECT_NE(canvas.pixelColor(0, 0), QColor(Qt::magenta));  // background erased
  const QPoint centre(icon.width() / 2, icon.height() / 2);
  EXPECT_EQ(canvas.pixelColor(x + centre.x(), y + centre.y()), icon.pixelColor(centre));
  dlg.DestroyWindow();
}

// ---- Closing ----

// Runs a fresh dialog modally and closes it the way `close` does; the result of DoModal.
int RunAndClose(std::function<void(QWidget*)> close, int moduleId = -1) {
  CKQ_Vorn_ControlDlg dlg;
  // Set before DoModal, so the number is in place when the dialog closes. The default -1 is also
  // the value a new dialog has.
  dlg.m_nModuleID = moduleId;
  // Must be waiting before DoModal, which doesn't return until the dialog has been closed.
  kqtest::WhenModalOpens(nullptr, std::move(close));
  return dlg.DoModal();
}

// Controls are found by object name, which is their id as text, so id must name a control of
// window. Focus is set first because what Enter does depends on it: on a push button it would
// click that button.
void FocusAndPress(QWidget* window, int id, Qt::Key key) {
  QWidget* w = window->findChild<QWidget*>(QString::number(id));
  w->setFocus();
  QTest::keyClick(w, key);
}

// Enter ends the dialog with IDOK, Escape and the close box with IDCANCEL. Both Enter keys are
// covered: Key_Return is the main one, Key_Enter the one on the keypad.
TEST(MainDialogCloseTest, EscapeEnterOutsideAButtonAndTheCloseBoxEndTheDialog) {
  kqtest::MessageBoxRecorder boxes;
  struct Case {
    const char* how;
    std::function<void(QWidget*)> close;
    int result;
  };
  const Case cases[] = {
      {"Escape in an edit", [](QWidget* w) { FocusAndPress(w, IDC_EDIT_PORT, Qt::Key_Escape); }, ui::IDCANCEL},
      {"Escape on a button", [](QWidget* w) { FocusAndPress(w, IDC_BTN_ALL_ON, Qt::Key_Escape); }, ui::IDCANCEL},
      {"Enter in an edit", [](QWidget* w) { FocusAndPress(w, IDC_EDIT_MODULE_ID, Qt::Key_Return); }, ui::IDOK},
      {"Enter in a list", [](QWidget* w) { FocusAndPress(w, IDC_COMBO_BAUDRATE, Qt::Key_Enter); }, ui::IDOK},
      {"the close box", [](QWidget* w) { w->close(); }, ui::IDCANCEL},
  };
  // Each case runs its own new dialog, so none depends on how the one before was closed.
  for (const Case& c : cases) EXPECT_EQ(RunAndClose(c.close), c.result) << c.how;
  EXPECT_TRUE(boxes.Boxes().empty());
}

class MainDialogLineTest : public kqtest::SimDialogFixture {};

TEST_F(MainDialogLineTest, ClosingSwitchesTheFourChannelsOfTheModuleOff) {
  // The fixture's dialog is closed and freed first, so what follows comes from the dialogs made by
  // RunAndClose alone.
  dlg->DestroyWindow();
  dlg.reset();
  // The port is opened through the library itself, since the dialogs run below are closed without
  // anyone pressing connect.
  ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(3), 1);
  // The channels are switched on first; otherwise the zeros checked at the end would prove
  // nothing.
  ASSERT_TRUE(line.Update(10, [](corvane::sim::ModuleState& m) {
    for (auto& channel : m.channels) channel.switchState = 1;
  }));
  line.ClearLog();

  // Never connected to a module: the four calls fail inside the library.
  EXPECT_EQ(RunAndClose([](QWidget* w) { FocusAndPress(w, IDC_EDIT_PORT, Qt::Key_Escape); }), ui::IDCANCEL);
  EXPECT_TRUE(Requests().empty());

  // The same close with module 10 set gives exactly four requests, CH0 to CH3 in that order. The
  // states read afterwards show that the module also carried them out.
  EXPECT_EQ(RunAndClose([](QWidget* w) { w->close(); }, 10), ui::IDCANCEL);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"module 10: switch CH0 off", "module 10: switch CH1 off",
                                                  "module 10: switch CH2 off", "module 10: switch CH3 off"}));
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(line.Module(10)->channels[ch].switchState, 0);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// A module number is set, so it can't be the reason that the line stays quiet; this test opens no
// port.
TEST_F(MainDialogLineTest, ClosingWithoutAPortSendsNothingAndRaisesNoMessage) {
  dlg->m_nModuleID = 10;
  dlg->DestroyWindow();
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
