#pragma once

namespace ui {

class Dialog;

// A control member bound to a scroll bar by ID.
class ScrollBar {
 public:
  void Attach(Dialog& dialog, int id) { dialog_ = &dialog; id_ = id; }
  int GetDlgCtrlID() const { return id_; }
  void SetScrollRange(int minimum, int maximum, bool redraw = true);
  void GetScrollRange(int* minimum, int* maximum) const;
  int SetScrollPos(int position, bool redraw = true);
  int GetScrollPos() const;

 private:
  Dialog* dialog_ = nullptr;
  int id_ = 0;
};

}  // namespace ui
