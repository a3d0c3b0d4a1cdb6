// The Qt window behind a ui::Dialog: its controls built from the template,
// the Windows keyboard rules and the system menu. Internal to the layer.
#pragma once

#include <QDialog>
#include <map>

#include "Dialog.h"
#include "DialogTemplate.h"

namespace ui {

class DialogWindow : public QDialog {
 public:
  DialogWindow(Dialog& owner, const DialogTemplate& dialogTemplate);

  QWidget* Control(int id) const;
  ControlKind KindOf(int id) const;
  // Icon controls: the icon shown (a null icon empties the control).
  void ShowIcon(int id, const Icon& icon);
  Icon ShownIcon(int id) const;
  // The first enabled control with a tab stop takes the focus when shown.
  void RequestInitialFocus() { initialFocusPending_ = true; }

  // Handlers run inside a busy scope; a close asked for meanwhile (the close
  // box while a handler waits) is carried out when the handler returns.
  class BusyScope {
   public:
    explicit BusyScope(DialogWindow& window) : window_(window) { ++window_.busy_; }
    ~BusyScope();
   private:
    DialogWindow& window_;
  };

  void End(int result);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Entry {
    const DialogControl* row;
    QWidget* widget;
  };
  QWidget* Build(const DialogControl& row);
  void ShowIconIn(QWidget* iconControl, int id, const Icon& icon);
  void ClickDefaultOrOk();

  Dialog& owner_;
  const DialogTemplate& template_;
  std::vector<Entry> controls_;   // template order
  std::map<int, Entry> byId_;     // controls with an ID of their own
  std::map<int, Icon> icons_;     // what each icon control shows
  int busy_ = 0;
  bool closePending_ = false;
  bool ending_ = false;
  bool initialFocusPending_ = false;
};

}  // namespace ui
