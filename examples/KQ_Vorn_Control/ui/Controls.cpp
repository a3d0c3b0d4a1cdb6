#include "Controls.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "DialogTemplate.h"

namespace ui {

namespace {

// A push button whose text wraps onto several lines.
class WrappingPushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    style()->drawItemText(&painter, area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(),
                          text(), QPalette::ButtonText);
  }
};

// A dialog's list. Qt's own list child of a combo box lets an assistive tool
// select an entry, but the combo box takes no notice of it; here such a
// selection is the user's choice, as a click in the drop-down is. Qt moves
// the list's current entry first whenever it selects one itself (mouse,
// keys), so an entry selected away from the current one came from outside.
// While the drop-down is closed the list's selection follows the chosen
// entry, which is thus also what the list reads as selected.
class DropDownList : public QComboBox {
 public:
  explicit DropDownList(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
      if (!view()->isVisible()) SelectChosenInList();
    });
    connect(view()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { OnListSelection(selected); });
    // view() has made the drop-down, whose own filters are now in place;
    // filters installed later see each event first.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
  }

  void hidePopup() override {
    const bool picking = closingWithPick_;
    closingWithPick_ = false;
    QComboBox::hidePopup();
    if (!picking) {
      SelectChosenInList();  // the highlight may have moved off it
      return;
    }
    // Qt takes the pick from the list's current entry once the drop-down is
    // closed; the list follows the chosen entry when that is done.
    QMetaObject::invokeMethod(
        this, [this] { if (!view()->isVisible()) SelectChosenInList(); }, Qt::QueuedConnection);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view() || watched == view()->viewport()) closingWithPick_ = IsPickInDropDown(*event);
    return QComboBox::eventFilter(watched, event);
  }

 private:
  // The events on which Qt's drop-down closes and may report its current
  // entry: a click released on an entry, Return and Enter; F4 and Alt+Down
  // too in some Qt versions, while others only close on them.
  static bool IsPickInDropDown(const QEvent& event) {
    if (event.type() == QEvent::MouseButtonRelease) return true;
    if (event.type() != QEvent::ShortcutOverride && event.type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    switch (key.key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_F4:
        return true;
      case Qt::Key_Down:
        return key.modifiers() & Qt::AltModifier;
      default:
        return false;
    }
  }

  void SelectChosenInList() {
    const QScopedValueRollback following(followingChoice_, true);
    QItemSelectionModel* selection = view()->selectionModel();
    const QModelIndex chosen = model()->index(currentIndex(), modelColumn(), rootModelIndex());
    if (chosen.isValid())
      selection->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect);
    else
      selection->clear();
  }

  void OnListSelection(const QItemSelection& selected) {
    if (followingChoice_) return;
    const QModelIndexList entries = selected.indexes();
    if (entries.size() != 1 || entries.front() == view()->currentIndex()) return;
    if (!isEnabled()) {  // no choice, as no click reaches a disabled list
      SelectChosenInList();
      return;
    }
    const int row = entries.front().row();
    if (view()->isVisible()) hidePopup();
    setCurrentIndex(row);
    SelectChosenInList();  // also when the row was already the chosen one
    emit activated(row);
    emit textActivated(itemText(row));
  }

  bool closingWithPick_ = false;  // for the event being handled in the drop-down
  bool followingChoice_ = false;
};

// Qt's own accessible for a combo box names it by its current text on Linux;
// a list here is named by its label, like an edit, and its text is its value.
// Qt's class is private, so this one gives what it gives from public parts:
// Qt's list (whose children are the entries) and the editable field as
// children, the drop-down's state and its actions.
class ComboBoxAccessible : public QAccessibleWidget {
 public:
  explicit ComboBoxAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Value:
        return combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText();
      case QAccessible::Accelerator:
        return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
      default:
        return QAccessibleWidget::text(t);
    }
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = combo()->view()->isVisible();
    return s;
  }

  int childCount() const override { return combo()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
    if (index == 1 && combo()->isEditable()) return QAccessible::queryAccessibleInterface(combo()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == combo()->view()) return 0;
    if (combo()->isEditable() && child->object() == combo()->lineEdit()) return 1;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QLineEdit* field = combo()->lineEdit();
    if (field && field->rect().contains(field->mapFromGlobal(QPoint(x, y)))) return child(1);
    return nullptr;
  }
  // The combo box takes the focus for its field, and the field reads it.
  QAccessibleInterface* focusChild() const override {
    return combo()->isEditable() ? child(1) : QAccessibleWidget::focusChild();
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  QString localizedActionDescription(const QString& action) const override {
    const bool opens = action == showMenuAction() || action == pressAction();
    return opens ? QComboBox::tr("Open the combo box selection popup") : QString();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    if (combo()->view()->isVisible())
      combo()->hidePopup();
    else
      combo()->showPopup();
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// The dialog's lists only; any other combo box keeps Qt's accessible.
QAccessibleInterface* ComboBoxAccessibleFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QComboBox")) return nullptr;
  auto* list = dynamic_cast<DropDownList*>(object);
  return list ? new ComboBoxAccessible(list) : nullptr;
}

}  // namespace

QWidget* MakeEdit(const DialogControl& row, QWidget* parent) {
  const bool border = row.styles & style::Border;
  if (row.styles & style::Multiline) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(row.styles & style::ReadOnly);
    edit->setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lines that scroll sideways do not wrap.
    edit->setLineWrapMode(row.styles & style::AutoHScroll ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    edit->setTabChangesFocus(true);
    return edit;
  }
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(row.styles & style::ReadOnly);
  edit->setFrame(border);
  edit->setAlignment(row.styles & style::Center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
  if (!border) edit->setStyleSheet("QLineEdit { background: transparent; }");
  return edit;
}

QPushButton* MakePushButton(const DialogControl& row, QWidget* parent) {
  const QString text = QString::fromUtf8(row.text);
  if (row.styles & style::Multiline) return new WrappingPushButton(text, parent);
  return new QPushButton(text, parent);
}

QComboBox* MakeDropDownList(QWidget* parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(ComboBoxAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  auto* combo = new DropDownList(parent);
  combo->setEditable(true);
  // Typing in the field neither adds entries nor completes them.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setCompleter(nullptr);
  return combo;
}

}  // namespace ui
