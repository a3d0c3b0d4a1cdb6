#pragma once

#include <string>
#include <string_view>

namespace ui {

class Dialog;

// A control member bound to a list by ID (the platform's combo-box class).
class ComboBox {
 public:
  void Attach(Dialog& dialog, int id) { dialog_ = &dialog; id_ = id; }
  int GetDlgCtrlID() const { return id_; }
  int GetCurSel() const;
  int SetCurSel(int position);
  int GetCount() const;
  std::string GetLBText(int position) const;
  void ResetContent();
  int InsertString(int position, std::string_view text);
  void EnableWindow(bool enable);

 private:
  Dialog* dialog_ = nullptr;
  int id_ = 0;
};

}  // namespace ui
