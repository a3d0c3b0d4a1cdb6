// A modal dialog built from a template, in the manner of the platform's
// dialog class: controls addressed by ID, notifications routed by a message
// map, virtual hooks for initialisation, destruction, the system menu,
// painting and vertical scrolling.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ComboBox.h"
#include "MessageBox.h"
#include "MessageMap.h"
#include "PaintDC.h"
#include "Resources.h"
#include "ScrollBar.h"
#include "SystemMenu.h"

class QWidget;

namespace ui {

class DialogWindow;

class Dialog {
 public:
  explicit Dialog(int templateId);
  virtual ~Dialog();  // drops a window that still exists without OnDestroy
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // ---- Life of the window ----
  // Creates the window, initialises it, runs it until EndDialog, destroys it.
  int DoModal();
  // Modeless: creates, initialises and shows the window (tests, automation).
  bool Create();
  // OnDestroy, then the window and its controls are gone.
  void DestroyWindow();
  void EndDialog(int result);
  QWidget* GetSafeHwnd() const;  // the window, for tests and the toolkit
  bool IsIconic() const;

  // ---- Controls by ID ----
  QWidget* GetDlgItem(int id) const;
  // Signed decimal after leading blanks; text that is not a number, or a
  // number beyond the int range, reads as 0.
  int GetDlgItemInt(int id) const;
  void SetDlgItemInt(int id, int value);
  // Edits, labels, buttons, check boxes, group boxes, a list's edit field. In
  // a multi-line edit, "\r\n" separates lines.
  std::string GetDlgItemText(int id) const;
  void SetDlgItemText(int id, std::string_view text);
  int IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, int check);
  void EnableDlgItem(int id, bool enable);
  bool IsDlgItemEnabled(int id) const;
  void SetDlgItemIcon(int id, const Icon& icon);
  Icon GetDlgItemIcon(int id) const;

  // Lists. A position outside the list clears the selection and returns -1.
  int GetCurSel(int id) const;  // -1 when nothing is selected
  int SetCurSel(int id, int position);
  int GetCount(int id) const;
  std::string GetLBText(int id, int position) const;
  void ResetContent(int id);
  // At the position (-1: at the end), never sorted; returns the position or -1.
  int InsertString(int id, int position, std::string_view text);

  // Scroll bars. They move only through these calls.
  void SetScrollRange(int id, int minimum, int maximum, bool redraw = true);
  void GetScrollRange(int id, int* minimum, int* maximum) const;
  int SetScrollPos(int id, int position, bool redraw = true);  // returns the previous position
  int GetScrollPos(int id) const;

  // ---- The window itself ----
  void SetWindowText(std::string_view text);
  std::string GetWindowText() const;
  void SetIcon(const Icon& icon, bool bigIcon);  // a null icon removes it
  Icon GetIcon(bool bigIcon) const;
  SystemMenu* GetSystemMenu();  // null when the template has no system menu
  // Owner this window, the program's name as title, an OK button.
  int MessageBox(std::string_view text, MessageIcon icon = MessageIcon::None);
  // Paints pending changes now (before a long blocking call).
  void UpdateWindow();

 protected:
  // Binds control members; the base initialisation runs it after the
  // controls are created.
  virtual void DoDataExchange() {}
  // true: the first control with a tab stop takes the focus.
  virtual bool OnInitDialog();
  virtual void OnDestroy() {}
  virtual void OnSysCommand(unsigned id);
  virtual void OnPaint(PaintDC& dc);
  virtual void OnVScroll(int code, int position, int ctrlId);
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  template <class D>
  void SetMessageMap(std::span<const MessageEntry<D>> entries);

 private:
  friend class DialogWindow;
  struct Route {
    Notify notify;
    int firstId;
    int lastId;
    std::function<void(int id)> handler;
  };
  bool CreateWindow();  // built and initialised, not shown
  void OnNotify(Notify notify, int id);
  void OnScroll(int code, int position, int ctrlId);
  void OnMenuCommand(unsigned id);
  void PaintWindow(PaintDC& dc) { OnPaint(dc); }
  void ApplyWindowIcon();

  const int templateId_;
  std::vector<Route> routes_;
  std::unique_ptr<DialogWindow> window_;
  std::unique_ptr<SystemMenu> systemMenu_;
  Icon bigIcon_, smallIcon_;
};

template <class D>
void Dialog::SetMessageMap(std::span<const MessageEntry<D>> entries) {
  D* self = static_cast<D*>(this);
  for (const MessageEntry<D>& entry : entries) {
    std::function<void(int)> handler;
    if (entry.handler)
      handler = [self, h = entry.handler](int) { (self->*h)(); };
    else
      handler = [self, h = entry.handlerWithId](int id) { (self->*h)(id); };
    routes_.push_back({entry.notify, entry.firstId, entry.lastId, std::move(handler)});
  }
}

}  // namespace ui
