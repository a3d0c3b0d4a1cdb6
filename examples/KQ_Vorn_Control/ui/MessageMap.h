// The routing table of a dialog: which handler a control's notification
// reaches. A dialog lists its entries once, like a message map:
//
//   ui::OnClicked(IDC_BTN_CONNECT_PORT, &Dlg::OnBnClickedConnectPort),
//   ui::OnSelChangeRange(IDC_COMBO_CURRENT_CH0, IDC_COMBO_CURRENT_CH3, &Dlg::OnCbnSelchangeCurrent),
//
// Handlers of a single control take no argument; handlers of a family take
// the ID of the control that sent the notification.
#pragma once

namespace ui {

enum class Notify {
  Clicked,    // push button or check box clicked by the user
  SelChange,  // list entry picked by the user (never when the program selects one)
};

template <class D>
struct MessageEntry {
  Notify notify;
  int firstId;
  int lastId;
  void (D::*handler)();
  void (D::*handlerWithId)(int id);
};

template <class D>
constexpr MessageEntry<D> OnClicked(int id, void (D::*handler)()) {
  return {Notify::Clicked, id, id, handler, nullptr};
}
template <class D>
constexpr MessageEntry<D> OnClicked(int id, void (D::*handler)(int)) {
  return {Notify::Clicked, id, id, nullptr, handler};
}
template <class D>
constexpr MessageEntry<D> OnSelChange(int id, void (D::*handler)()) {
  return {Notify::SelChange, id, id, handler, nullptr};
}
template <class D>
constexpr MessageEntry<D> OnSelChangeRange(int firstId, int lastId, void (D::*handler)(int)) {
  return {Notify::SelChange, firstId, lastId, nullptr, handler};
}

}  // namespace ui
