/*
 * Runs a dialog's window from its template and gives the program access to the controls by number.
 * CreateWindow builds the window and then calls OnInitDialog; DestroyWindow calls OnDestroy and
 * then frees it. In between, events enter through OnNotify, OnScroll and OnMenuCommand, which pass
 * them on to routes or to overridable handlers. The by-ID calls look the widget up anew through
 * GetDlgItem and cast it to the Qt class they need. With no window, an unknown ID or a control of
 * another kind, reads give an empty default and writes do nothing.
 */
#include "Dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "DialogWindow.h"
#include "Waiting.h"

namespace ui {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Multi-line edits keep "\n"; callers see the platform's "\r\n".
QString ToEditLines(std::string_view text) { return ToQt(text).replace("\r\n", "\n"); }
// Puts "\r" before each "\n", so the text must come with bare "\n", as toPlainText gives it. The
// copy is needed because replace changes the string in place.
std::string FromEditLines(const QString& text) { return QString(text).replace("\n", "\r\n").toStdString(); }

// Reads the number at the start of the text and ignores what follows it: " 12ab" gives 12, "abc"
// and "" give 0.
int ParseSignedDecimal(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // A sign counts only with a digit right after it, so "- 5" gives 0. The check also stops strtoll
  // from skipping a leading line break by itself. The cast matters because isdigit is undefined
  // for negative chars, which UTF-8 bytes can be.
  if (!(std::isdigit(static_cast<unsigned char>(*p)) ||
        ((*p == '-' || *p == '+') && std::isdigit(static_cast<unsigned char>(p[1])))))
    return 0;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
  // a good number.
  errno = 0;
  const long long value = std::strtoll(p, nullptr, 10);
  // Out of range gives 0, not the nearest limit: "2147483648" becomes 0.
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace

// ---- Dialog: life of the window ----

Dialog::Dialog(int templateId) : templateId_(templateId) {}

Dialog::~Dialog() = default;

// The window and system menu must exist before OnInitDialog, whose overrides may use both. Returns
// false only when the template ID is unknown.
bool Dialog::CreateWindow() {
  const DialogTemplate* t = FindDialogTemplate(templateId_);
  if (!t) return false;
  window_ = std::make_unique<DialogWindow>(*this, *t);
  systemMenu_ = (t->styles & dialog_style::SysMenu) ? std::make_unique<SystemMenu>() : nullptr;
  // False from OnInitDialog just leaves the focus as the handler set it; the dialog is created all
  // the same.
  if (OnInitDialog()) window_->RequestInitialFocus();
  return true;
}

bool Dialog::Create() {
  if (!CreateWindow()) return false;
  window_->show();
  return true;
}

// Returns -1 when the template is not found, else what exec returned. That result is held in a
// local because the window is gone by the time it is handed back.
int Dialog::DoModal() {
  // Not shown before exec(): a window that is already visible never becomes modal.
  if (!CreateWindow()) return -1;
  const int result = window_->exec();
  DestroyWindow();
  return result;
}

// OnDestroy comes first so that it can still read the controls. A second call finds no window and
// does nothing.
void Dialog::DestroyWindow() {
  if (!window_) return;
  OnDestroy();
  window_.reset();
  systemMenu_.reset();
}

void Dialog::EndDialog(int result) {
  if (window_) window_->End(result);
}

QWidget* Dialog::GetSafeHwnd() const { return window_.get(); }
bool Dialog::IsIconic() const { return window_ && window_->isMinimized(); }

// An override that does not call this one also skips the data exchange.
bool Dialog::OnInitDialog() {
  DoDataExchange();
  return true;
}

// The low four bits are masked off because Windows reserves them in system command IDs.
void Dialog::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) == SC_CLOSE && window_) window_->close();
}

void Dialog::OnPaint(PaintDC&) {}  // Qt paints the dialog's face itself
void Dialog::OnVScroll(int, int, int) {}

// The first route that matches wins, with both ends of its ID range included. A matching Clicked
// route for IDOK or IDCANCEL therefore replaces OnOK or OnCancel. The window must exist, as the
// scope is built on it.
void Dialog::OnNotify(Notify notify, int id) {
  DialogWindow::BusyScope busy(*window_);
  for (const Route& route : routes_) {
    if (route.notify == notify && id >= route.firstId && id <= route.lastId) {
      route.handler(id);
      return;
    }
  }
  if (notify != Notify::Clicked) return;
  if (id == IDOK) OnOK();
  if (id == IDCANCEL) OnCancel();
}

void Dialog::OnScroll(int code, int position, int ctrlId) {
  DialogWindow::BusyScope busy(*window_);
  OnVScroll(code, position, ctrlId);
}

void Dialog::OnMenuCommand(unsigned id) {
  DialogWindow::BusyScope busy(*window_);
  OnSysCommand(id);
}

// ---- Controls by ID ----

QWidget* Dialog::GetDlgItem(int id) const { return window_ ? window_->Control(id) : nullptr; }

int Dialog::GetDlgItemInt(int id) const { return ParseSignedDecimal(GetDlgItemText(id)); }

void Dialog::SetDlgItemInt(int id, int value) { SetDlgItemText(id, std::to_string(value)); }

std::string Dialog::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return FromEditLines(edit->toPlainText());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title().toStdString();
  return {};
}

void Dialog::SetDlgItemText(int id, std::string_view text) {
  QWidget* w = GetDlgItem(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(ToQt(text));
    // setText leaves the cursor at the end, which would scroll a long text's beginning out of
    // view.
    edit->setCursorPosition(0);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    edit->setPlainText(ToEditLines(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // Changes only the field's text, neither the entries nor the selected index.
    combo->setEditText(ToQt(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(ToQt(text));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(ToQt(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(ToQt(text));
  }
}

int Dialog::IsDlgButtonChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  return button && button->isChecked() ? 1 : 0;
}

// Qt does not let the checked button of an exclusive group be cleared directly; checking another
// button of the group clears it.
void Dialog::CheckDlgButton(int id, int check) {
  if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) button->setChecked(check != 0);
}

void Dialog::EnableDlgItem(int id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

bool Dialog::IsDlgItemEnabled(int id) const {
  QWidget* w = GetDlgItem(id);
  return w && w->isEnabled();
}

void Dialog::SetDlgItemIcon(int id, const Icon& icon) {
  if (window_) window_->ShowIcon(id, icon);
}

Icon Dialog::GetDlgItemIcon(int id) const { return window_ ? window_->ShownIcon(id) : Icon(); }

// ---- Lists ----

namespace {
QComboBox* ComboOf(const Dialog& dialog, int id) { return qobject_cast<QComboBox*>(dialog.GetDlgItem(id)); }
}  // namespace

int Dialog::GetCurSel(int id) const {
  QComboBox* combo = ComboOf(*this, id);
  return combo ? combo->currentIndex() : -1;
}

// With three entries, 0 to 2 select; -1, 3 or anything else outside clears the selection and
// returns -1.
int Dialog::SetCurSel(int id, int position) {
  QComboBox* combo = ComboOf(*this, id);
  if (!combo) return -1;
  if (position < 0 || position >= combo->count()) {
    combo->setCurrentIndex(-1);
    return -1;
  }
  combo->setCurrentIndex(position);
  return position;
}

int Dialog::GetCount(int id) const {
  QComboBox* combo = ComboOf(*this, id);
  return combo ? combo->count() : 0;
}

std::string Dialog::GetLBText(int id, int position) const {
  QComboBox* combo = ComboOf(*this, id);
  if (!combo || position < 0 || position >= combo->count()) return {};
  return combo->itemText(position).toStdString();
}

void Dialog::ResetContent(int id) {
  if (QComboBox* combo = ComboOf(*this, id)) {
    combo->clear();
    // Text typed into a list without entries belongs to none of them, so the field is emptied
    // separately.
    combo->setEditText({});
  }
}

// Position -1 appends. With three entries, both -1 and 3 insert at 3 and return 3, while -2 and 4
// are refused with -1.
int Dialog::InsertString(int id, int position, std::string_view text) {
  QComboBox* combo = ComboOf(*this, id);
  if (!combo || position < -1 || position > combo->count()) return -1;
  if (position == -1) position = combo->count();
  // Qt selects the first entry of an empty list by itself; a Windows list
  // stays without a selection until the program chooses one.
  const bool hadSelection = combo->currentIndex() >= 0;
  combo->insertItem(position, ToQt(text));
  if (!hadSelection) combo->setCurrentIndex(-1);
  return position;
}

// ---- Scroll bars ----

namespace {
QScrollBar* ScrollOf(const Dialog& dialog, int id) { return qobject_cast<QScrollBar*>(dialog.GetDlgItem(id)); }
}  // namespace

// Set the range before the position: Qt clamps a value to the current range, so position 150 in a
// range of 0 to 99 ends up as 99.
void Dialog::SetScrollRange(int id, int minimum, int maximum, bool redraw) {
  QScrollBar* bar = ScrollOf(*this, id);
  if (!bar) return;
  bar->setRange(minimum, maximum);
  if (redraw) bar->update();
}

void Dialog::GetScrollRange(int id, int* minimum, int* maximum) const {
  QScrollBar* bar = ScrollOf(*this, id);
  if (minimum) *minimum = bar ? bar->minimum() : 0;
  if (maximum) *maximum = bar ? bar->maximum() : 0;
}

int Dialog::SetScrollPos(int id, int position, bool redraw) {
  QScrollBar* bar = ScrollOf(*this, id);
  if (!bar) return 0;
  const int previous = bar->value();
  bar->setValue(position);  // setValue moves the bar without an action signal
  if (redraw) bar->update();
  return previous;
}

int Dialog::GetScrollPos(int id) const {
  QScrollBar* bar = ScrollOf(*this, id);
  return bar ? bar->value() : 0;
}

// ---- The window itself ----

void Dialog::SetWindowText(std::string_view text) {
  if (window_) window_->setWindowTitle(ToQt(text));
}

std::string Dialog::GetWindowText() const { return window_ ? window_->windowTitle().toStdString() : std::string(); }

// The icon is stored even without a window, so GetIcon can return it.
void Dialog::SetIcon(const Icon& icon, bool bigIcon) {
  (bigIcon ? bigIcon_ : smallIcon_) = icon;
  ApplyWindowIcon();
}

Icon Dialog::GetIcon(bool bigIcon) const { return bigIcon ? bigIcon_ : smallIcon_; }

void Dialog::ApplyWindowIcon() {
  if (!window_) return;
  // Without a small icon the title bar shows the large one scaled down.
  QIcon icon;
  // One QIcon holds both sizes and Qt picks the one that fits; a null icon is left out.
  for (const Icon* part : {&bigIcon_, &smallIcon_})
    if (!part->IsNull()) icon.addPixmap(*part->Pixmap());
  window_->setWindowIcon(icon);
}

// The dialog keeps ownership. Null without the SysMenu style or a created window, and the pointer
// is invalid after DestroyWindow.
SystemMenu* Dialog::GetSystemMenu() { return systemMenu_.get(); }

int Dialog::MessageBox(std::string_view text, MessageIcon icon) {
  ShowMessageBox({window_.get(), ProgramName(), std::string(text), icon});
  return IDOK;
}

// repaint draws at once, where update would wait for the event loop, which does not run during a
// long handler.
void Dialog::UpdateWindow() {
  if (window_) window_->repaint();
  PaintPendingChanges();
}

}  // namespace ui
