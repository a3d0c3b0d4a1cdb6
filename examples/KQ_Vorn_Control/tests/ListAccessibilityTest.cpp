// The dialog's lists as a screen reader reaches them: through the accessible
// tree, with a choice made there handled as a click in the drop-down is.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "PanelFixture.h"
#include "Resource.h"

namespace {

using kqtest::Click;
using kqtest::Control;

QAccessibleInterface* Accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

QStringList EntryTexts(QAccessibleInterface* list) {
  QStringList texts;
  for (int i = 0; i < list->childCount(); ++i) texts << list->child(i)->text(QAccessible::Name);
  return texts;
}

// Rows of the list that read as selected.
std::vector<int> SelectedEntries(QAccessibleInterface* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->childCount(); ++i)
    if (list->child(i)->state().selected) rows.push_back(i);
  return rows;
}

// What an assistive tool does to pick an entry: Qt's entries offer one action.
void ChooseEntry(QAccessibleInterface* list, int row) {
  QAccessibleInterface* entry = list->child(row);
  ASSERT_NE(entry, nullptr) << "no entry " << row;
  ASSERT_NE(entry->actionInterface(), nullptr);
  ASSERT_EQ(entry->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
  entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// Everything of a combo box's accessible but its name, as text.
QStringList Shape(QAccessibleInterface* face) {
  QAccessibleActionInterface* actions = face->actionInterface();
  QStringList facts{QString::number(face->role()),
                    face->text(QAccessible::Value),
                    face->text(QAccessible::Accelerator),
                    face->text(QAccessible::Description).isEmpty() ? "" : "d",
                    QString::number(face->state().expandable),
                    QString::number(face->state().expanded),
                    QString::number(face->state().focusable),
                    QString::number(face->state().disabled)};
  if (actions)
    for (const QString& action : actions->actionNames())
      facts << action + ": " + actions->localizedActionDescription(action) + " " +
                   actions->keyBindingsForAction(action).join(',');
  facts << "children " + QString::number(face->childCount());
  for (int i = 0; i < face->childCount(); ++i) {
    QAccessibleInterface* child = face->child(i);
    facts << QString("%1 %2 %3 %4")
                 .arg(child->role())
                 .arg(child->object()->metaObject()->className())
                 .arg(child->childCount())
                 .arg(face->indexOfChild(child));
  }
  QAccessibleInterface* focus = face->focusChild();
  facts << "focus " + (focus ? QString::number(face->indexOfChild(focus)) : "none");
  return facts;
}

class ListAccessibilityTest : public kqtest::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // As with a screen reader attached: Qt then keeps the item views'
    // accessibles up to date with their models.
    QAccessible::setActive(true);
    ConnectModule(10);
  }
  void TearDown() override {
    QAccessible::setActive(false);
    PanelFixture::TearDown();
  }
};

using RequestLog = std::vector<std::string>;

struct ListCase {
  const char* what;
  int id;
  QStringList entries;
  std::vector<int> picks;  // first with the drop-down closed, then open
  // What the dialog's handler did with a choice of `row`; `requests`: what
  // reached the simulated line meanwhile.
  std::function<void(const CKQ_Vorn_ControlDlg& dlg, const RequestLog& requests, int row)> expectHandled;
};

std::vector<ListCase> Cases() {
  std::vector<ListCase> cases;
  cases.push_back({"port speed", IDC_COMBO_BAUDRATE, {"2400", "9600", "38400", "115200"}, {3, 0},
                   [](const CKQ_Vorn_ControlDlg&, const RequestLog& requests, int row) {
                     const char* const speeds[] = {"2400", "9600", "38400", "115200"};
                     EXPECT_EQ(requests, RequestLog{"module 10: set line speed code " + std::to_string(row) + " (" +
                                                  speeds[row] + " bit/s)"});
                   }});
  cases.push_back({"module list", IDC_COMBO_MODULE_LIST, {"3\n\r", "10\n\r"}, {1, 0},
                   [](const CKQ_Vorn_ControlDlg& dlg, const RequestLog& requests, int row) {
                     const int ids[] = {3, 10};
                     EXPECT_EQ(dlg.m_nModuleID, ids[row]);
                     EXPECT_EQ(dlg.GetDlgItemInt(IDC_EDIT_MODULE_ID), ids[row]);
                     EXPECT_TRUE(requests.empty());
                   }});
  for (int c = 0; c < 4; ++c) {
    cases.push_back({"current range", kComboCurrentIds[c], {"1500mA", "4000mA", "8000mA"}, {2, 1},
                     [c](const CKQ_Vorn_ControlDlg& dlg, const RequestLog&, int row) {
                       const int maxima[] = {1500, 4000, 8000};
                       EXPECT_EQ(dlg.m_ChParam[c].nCurrent, row);
                       int minimum = -1, maximum = -1;
                       dlg.m_scrollIntensity[c].GetScrollRange(&minimum, &maximum);
                       EXPECT_EQ(maximum, maxima[row]) << "the slider's range follows";
                     }});
    cases.push_back({"control mode", kComboCtlModeIds[c], {"PWM", "Soft STROBE", "上升沿", "下降沿", "电平触发"}, {3, 4},
                     [c](const CKQ_Vorn_ControlDlg& dlg, const RequestLog& requests, int row) {
                       EXPECT_EQ(dlg.m_ChParam[c].nCtlMode, row);
                       EXPECT_TRUE(requests.empty()) << "kept for the next 设定参数";
                     }});
  }
  return cases;
}

TEST_F(ListAccessibilityTest, EveryListReadsItsEntriesAndTakesAChoiceAsAClick) {
  Click(*dlg, IDC_BTN_QUERY_MODULES);  // fills the module list (modules 3 and 10)
  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 10);
  Click(*dlg, IDC_CHECK_CONST_CURRENT);  // enables the current lists
  for (const ListCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.id));
    auto* combo = Control<QComboBox>(*dlg, c.id);
    ASSERT_NE(combo, nullptr);
    QAccessibleInterface* face = Accessible(combo);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    EXPECT_EQ(face->text(QAccessible::Description), QString::number(c.id));
    EXPECT_NE(face->text(QAccessible::Name), face->text(QAccessible::Value)) << "named by its label";

    // The list and the editable field, each leading back to the combo box.
    ASSERT_EQ(face->childCount(), 2);
    QAccessibleInterface* list = face->child(0);
    QAccessibleInterface* field = face->child(1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->object(), combo->view());
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->object(), combo->lineEdit());
    for (QAccessibleInterface* child : {list, field}) {
      EXPECT_EQ(child->parent(), face);
      EXPECT_EQ(face->indexOfChild(child), child == list ? 0 : 1);
    }
    EXPECT_EQ(EntryTexts(list), c.entries);
    const int before = combo->currentIndex();
    EXPECT_EQ(SelectedEntries(list), before < 0 ? std::vector<int>{} : std::vector<int>{before});

    // Chosen with the drop-down closed, then from the open drop-down.
    for (size_t i = 0; i < c.picks.size(); ++i) {
      const int row = c.picks[i];
      SCOPED_TRACE(row);
      if (i > 0) {
        face->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        ASSERT_TRUE(combo->view()->isVisible());
        EXPECT_TRUE(face->state().expanded);
        EXPECT_EQ(EntryTexts(face->child(0)), c.entries) << "the open drop-down";
      }
      line.ClearLog();
      ChooseEntry(list, row);
      EXPECT_FALSE(combo->view()->isVisible());
      EXPECT_EQ(combo->currentIndex(), row);
      EXPECT_EQ(face->text(QAccessible::Value), c.entries[row]);
      EXPECT_EQ(SelectedEntries(list), std::vector<int>{row});
      c.expectHandled(*dlg, Requests(), row);
      // A speed choice moved module 10 to that speed; back to the host's.
      ASSERT_TRUE(line.Update(10, [](corvane::sim::ModuleState& m) { m.baudCode = 1; }));
    }
  }
}

// A user's pick in the open drop-down: the entry is chosen, read as selected,
// and its handler runs once, whether clicked or taken with a key.
TEST_F(ListAccessibilityTest, EveryListTakesAPickFromItsDropDown) {
  struct Way {
    const char* what;
    std::function<void(QComboBox& combo, int row)> pick;  // in the open drop-down
  };
  const auto key = [](Qt::Key k, Qt::KeyboardModifiers mods) {
    return [k, mods](QComboBox& combo, int row) {
      QTest::keyClick(combo.view(), Qt::Key_Home);
      for (int i = 0; i < row; ++i) QTest::keyClick(combo.view(), Qt::Key_Down);
      QTest::keyClick(combo.view(), k, mods);
    };
  };
  const Way ways[] = {
      {"Return", key(Qt::Key_Return, Qt::NoModifier)},
      {"Enter", key(Qt::Key_Enter, Qt::KeypadModifier)},
      {"click", [](QComboBox& combo, int row) {
         const QPoint at = combo.view()->visualRect(combo.model()->index(row, 0)).center();
         QTest::mouseClick(combo.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
       }},
  };
  Click(*dlg, IDC_BTN_QUERY_MODULES);
  dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, 10);
  Click(*dlg, IDC_CHECK_CONST_CURRENT);
  for (const ListCase& c : Cases()) {
    auto* combo = Control<QComboBox>(*dlg, c.id);
    ASSERT_NE(combo, nullptr);
    QAccessibleInterface* list = Accessible(combo)->child(0);
    int handled = 0;
    const QMetaObject::Connection counting =
        QObject::connect(combo, &QComboBox::activated, [&handled] { ++handled; });
    int turn = 0;
    for (const Way& way : ways) {
      const int row = c.picks[turn++ % c.picks.size()];  // never the entry already chosen
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.id) + ", " + way.what + " on " +
                   std::to_string(row));
      handled = 0;
      line.ClearLog();
      combo->showPopup();
      ASSERT_TRUE(combo->view()->isVisible());
      way.pick(*combo, row);
      QCoreApplication::processEvents();
      EXPECT_FALSE(combo->view()->isVisible());
      EXPECT_EQ(combo->currentIndex(), row);
      EXPECT_EQ(combo->lineEdit()->text(), c.entries[row]);
      EXPECT_EQ(SelectedEntries(list), std::vector<int>{row});
      EXPECT_EQ(handled, 1);
      c.expectHandled(*dlg, Requests(), row);
      ASSERT_TRUE(line.Update(10, [](corvane::sim::ModuleState& m) { m.baudCode = 1; }));
    }
    QObject::disconnect(counting);
  }
}

// Qt's own moves in the open drop-down (keys, hovering) only highlight an
// entry; nothing is chosen until Enter, and Escape keeps the choice.
TEST_F(ListAccessibilityTest, HighlightInTheOpenDropDownIsNoChoice) {
  auto* combo = Control<QComboBox>(*dlg, IDC_COMBO_BAUDRATE);
  QAccessibleInterface* list = Accessible(combo)->child(0);
  int handled = 0;
  QObject::connect(combo, &QComboBox::activated, [&handled] { ++handled; });
  combo->showPopup();
  QTest::keyClick(combo->view(), Qt::Key_Down);
  QTest::mouseMove(combo->view()->viewport(), combo->view()->visualRect(combo->model()->index(3, 0)).center());
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(combo->currentIndex(), 1);
  QTest::keyClick(combo->view(), Qt::Key_Escape);
  EXPECT_FALSE(combo->view()->isVisible());
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(SelectedEntries(list), std::vector<int>{1}) << "the list reads the choice again";
  EXPECT_EQ(handled, 0);

  // The highlighted entry was 115200; choosing it now is still a choice.
  ChooseEntry(list, 3);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(combo->currentIndex(), 3);
}

// The program's own selection is no user's choice, and neither reaches a
// disabled list; the list reads what the program chose.
TEST_F(ListAccessibilityTest, ProgramSelectionAndDisabledListsRunNoHandler) {
  auto* combo = Control<QComboBox>(*dlg, kComboCurrentIds[1]);
  QAccessibleInterface* list = Accessible(combo)->child(0);
  ASSERT_FALSE(combo->isEnabled());
  ChooseEntry(list, 2);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(dlg->m_ChParam[1].nCurrent, ChannelParam{}.nCurrent);
  EXPECT_EQ(SelectedEntries(list), std::vector<int>{0});

  int handled = 0;
  QObject::connect(combo, &QComboBox::activated, [&handled] { ++handled; });
  dlg->SetCurSel(kComboCurrentIds[1], 2);
  EXPECT_EQ(SelectedEntries(list), std::vector<int>{2});
  dlg->SetCurSel(kComboCurrentIds[1], -1);
  EXPECT_EQ(SelectedEntries(list), std::vector<int>{});
  EXPECT_EQ(handled, 0);
}

// Apart from its name, a list's accessible is what Qt gives any combo box.
TEST_F(ListAccessibilityTest, ListsGiveWhatQtGivesButTheName) {
  auto* list = Control<QComboBox>(*dlg, IDC_COMBO_BAUDRATE);
  QComboBox plain(dlg->GetSafeHwnd());
  plain.setEditable(true);
  for (int i = 0; i < list->count(); ++i) plain.addItem(list->itemText(i));
  plain.setCurrentIndex(list->currentIndex());
  plain.setAccessibleDescription("plain");
  plain.show();
  QAccessibleInterface* ours = Accessible(list);
  QAccessibleInterface* qts = Accessible(&plain);
  EXPECT_EQ(Shape(ours), Shape(qts));
  EXPECT_EQ(ours->text(QAccessible::Name), "波特率") << "named by its label, not by its text";

  ours->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  qts->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(list->view()->isVisible());
  EXPECT_EQ(Shape(ours), Shape(qts)) << "open";
  ours->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  qts->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_FALSE(list->view()->isVisible());
  EXPECT_EQ(Shape(ours), Shape(qts)) << "closed again";

  // The field is the child at its place on screen.
  const QPoint onField = list->lineEdit()->mapToGlobal(list->lineEdit()->rect().center());
  QAccessibleInterface* at = ours->childAt(onField.x(), onField.y());
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->object(), list->lineEdit());
}

}  // namespace
