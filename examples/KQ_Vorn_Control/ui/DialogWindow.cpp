/*
 * Builds a dialog's Qt window from its template and turns Qt input into calls on the owning
 * dialog. The constructor creates the controls and wires their signals to the owner's OnNotify or
 * OnScroll, tagged with the control's ID. Enter, Escape and the close box end in the same
 * OnNotify, as a button's click or as IDOK or IDCANCEL, so none of them closes the window
 * directly; End does that. BusyScope holds back a close request that arrives while a handler runs.
 */
#include "DialogWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "Controls.h"
#include "DialogUnits.h"
#include "ScrollBarControl.h"

namespace ui {

namespace {

// Where the template's font is missing (no "宋体" on Linux), these take its
// place; WenQuanYi has a single set of Chinese glyph shapes.
const QStringList kFallbackFaces = {"SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC"};

QFont DialogFont(const DialogTemplate& t) {
  QFont font;
  font.setFamilies(QStringList{QString::fromUtf8(t.fontFace)} + kFallbackFaces);
  font.setPointSize(t.pointSize);
  return font;
}

// Letters 364 pixels wide in total give 364 / 26 = 14, then (14 + 1) / 2 = 7 pixels per average
// character.
BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return BaseUnitsFrom(metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                       metrics.height());
}

// CustomizeWindowHint switches off Qt's default title bar hints, so only the parts named by the
// template's styles are requested.
Qt::WindowFlags FlagsOf(unsigned styles) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  if (styles & dialog_style::Caption) flags |= Qt::WindowTitleHint;
  if (styles & dialog_style::SysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (styles & dialog_style::MinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (styles & dialog_style::MaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

}  // namespace

// Keeps a reference to the template and pointers to its rows, so the template must outlive the
// window. The font is set before measuring because all positions and sizes derive from it.
DialogWindow::DialogWindow(Dialog& owner, const DialogTemplate& t)
    : QDialog(nullptr, FlagsOf(t.styles)), owner_(owner), template_(t) {
  setObjectName(QString::number(t.id));
  setWindowTitle(QString::fromUtf8(t.caption));
  setFont(DialogFont(t));
  const BaseUnits base = BaseUnitsOf(font());
  // With 7 pixels per character, a cx of 200 becomes (200 * 7 + 2) / 4 = 350 pixels.
  setFixedSize(HorizontalPixels(t.cx, base), VerticalPixels(t.cy, base));

  for (const DialogControl& row : t.controls) {
    QWidget* widget = Build(row);
    const PixelRect r = ToPixels(row.rect, base);
    widget->setGeometry(r.x, r.y, r.width, r.height);
    widget->setObjectName(QString::number(row.id));
    widget->setAccessibleDescription(QString::number(row.id));
    if (row.accessibleName) widget->setAccessibleName(QString::fromUtf8(row.accessibleName));
    if (row.styles & style::Disabled) widget->setEnabled(false);
    if (!(row.styles & style::TabStop)) widget->setFocusPolicy(Qt::NoFocus);
    // Frames lie beneath the controls they surround (which are their siblings).
    if (row.kind == ControlKind::GroupBox) widget->lower();
    // The list keeps template order, which decides the initial focus and the default button. The
    // map leaves out IDC_STATIC, which several rows may share; if two rows share another ID, the
    // later one replaces the earlier.
    controls_.push_back({&row, widget});
    if (row.id != IDC_STATIC) byId_[row.id] = {&row, widget};
    // Unaddressed icons too (the about box's application icon).
    if (row.kind == ControlKind::Icon) ShowIconIn(widget, row.id, LoadIcon(row.iconResource));
  }
}

// Each control becomes a child of this window, so Qt deletes it along with the window.
QWidget* DialogWindow::Build(const DialogControl& row) {
  const int id = row.id;
  const QString text = QString::fromUtf8(row.text);
  switch (row.kind) {
    case ControlKind::Static: {
      auto* label = new QLabel(text, this);
      label->setWordWrap(true);
      label->setAlignment((row.styles & style::Center ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      return label;
    }
    case ControlKind::Edit:
      return MakeEdit(row, this);
    case ControlKind::PushButton: {
      QPushButton* button = MakePushButton(row, this);
      // The dialog, not Qt, decides what Enter clicks.
      button->setAutoDefault(false);
      button->setDefault(row.styles & style::DefPushButton);
      connect(button, &QPushButton::clicked, this, [this, id] { owner_.OnNotify(Notify::Clicked, id); });
      return button;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(text, this);
      // Unlike toggled, clicked stays silent when the program itself sets the check mark.
      connect(box, &QCheckBox::clicked, this, [this, id] { owner_.OnNotify(Notify::Clicked, id); });
      return box;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(text, this);
    case ControlKind::ComboBox: {
      QComboBox* combo = MakeDropDownList(this);
      // activated: the user's pick only, never the program's selection.
      connect(combo, &QComboBox::activated, this,
              [this, id] { owner_.OnNotify(Notify::SelChange, id); });
      return combo;
    }
    case ControlKind::VScrollBar:
      return new ScrollBarControl(this, [this, id](int code, int position) {
        owner_.OnScroll(code, position, id);
      });
    case ControlKind::Icon: {
      auto* label = new QLabel(this);
      label->setAlignment(Qt::AlignCenter);
      return label;
    }
  }
  return new QWidget(this);
}

QWidget* DialogWindow::Control(int id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.widget;
}

ControlKind DialogWindow::KindOf(int id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? ControlKind::Static : it->second.row->kind;
}

// The kind check protects the cast to QLabel in ShowIconIn; unknown IDs and other kinds of control
// are ignored.
void DialogWindow::ShowIcon(int id, const Icon& icon) {
  const auto it = byId_.find(id);
  if (it == byId_.end() || it->second.row->kind != ControlKind::Icon) return;
  ShowIconIn(it->second.widget, id, icon);
}

void DialogWindow::ShowIconIn(QWidget* iconControl, int id, const Icon& icon) {
  static_cast<QLabel*>(iconControl)->setPixmap(icon.IsNull() ? QPixmap() : *icon.Pixmap());
  // The label holds just a pixmap, so the handle is stored for ShownIcon to return one that
  // compares equal.
  if (id != IDC_STATIC) icons_[id] = icon;
}

Icon DialogWindow::ShownIcon(int id) const {
  const auto it = icons_.find(id);
  return it == icons_.end() ? Icon() : it->second;
}

// Scopes may nest; only the outermost one carries out the postponed close. The flag is cleared
// first, so a scope opened during close() does not find it still set and close again.
DialogWindow::BusyScope::~BusyScope() {
  if (--window_.busy_ == 0 && window_.closePending_) {
    window_.closePending_ = false;
    window_.close();
  }
}

// done() can deliver a close event; ending_ makes closeEvent accept it instead of turning it into
// another cancel command.
void DialogWindow::End(int result) {
  ending_ = true;
  done(result);
  ending_ = false;
}

// Takes the first enabled default button in template order. The cast relies on DefPushButton being
// set on push buttons only. If the default button is disabled, IDOK is sent, even when no control
// has that ID.
void DialogWindow::ClickDefaultOrOk() {
  for (const Entry& entry : controls_) {
    if ((entry.row->styles & style::DefPushButton) && entry.widget->isEnabled()) {
      static_cast<QPushButton*>(entry.widget)->click();
      return;
    }
  }
  owner_.OnNotify(Notify::Clicked, IDOK);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  // The keypad's Enter carries KeypadModifier; masking it out lets that key count as unmodified.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) {
    QDialog::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Escape:
      // Not passed to QDialog, whose own Escape handling would reject the dialog without asking
      // the owner.
      owner_.OnNotify(Notify::Clicked, IDCANCEL);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The Windows rule: Enter clicks the focused push button, else the
      // default push button, else it is the OK command.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
        button->click();
      else
        ClickDefaultOrOk();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  // Refused first, since the cancel handler may decide to keep the dialog open. Repeated requests
  // during a busy scope collapse into one flag.
  event->ignore();
  if (busy_ > 0) {
    closePending_ = true;
    return;
  }
  // The close box is the cancel command.
  owner_.OnNotify(Notify::Clicked, IDCANCEL);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  SystemMenu* systemMenu = owner_.GetSystemMenu();
  if (!systemMenu) {
    event->ignore();
    return;
  }
  QMenu menu(this);
  for (const SystemMenu::Item& item : systemMenu->Items()) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    action->setData(item.id);
  }
  // exec returns null when the menu is dismissed, and then no command is sent.
  if (QAction* chosen = menu.exec(event->globalPos()))
    owner_.OnMenuCommand(chosen->data().toUInt());
}

void DialogWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The painter is valid only during this event, so a paint handler must not keep the dc.
  PaintDC dc(painter, *this);
  owner_.PaintWindow(dc);
}

void DialogWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!initialFocusPending_) return;
  // Cleared on the first show, so showing the window again leaves the focus alone.
  initialFocusPending_ = false;
  for (const Entry& entry : controls_) {
    if ((entry.row->styles & style::TabStop) && entry.widget->isEnabled()) {
      entry.widget->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

}  // namespace ui
