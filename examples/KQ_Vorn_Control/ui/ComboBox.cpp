// A list member forwards to its dialog, which owns the control.
#include "ComboBox.h"

#include "Dialog.h"

namespace ui {

int ComboBox::GetCurSel() const { return dialog_->GetCurSel(id_); }
int ComboBox::SetCurSel(int position) { return dialog_->SetCurSel(id_, position); }
int ComboBox::GetCount() const { return dialog_->GetCount(id_); }
std::string ComboBox::GetLBText(int position) const { return dialog_->GetLBText(id_, position); }
void ComboBox::ResetContent() { dialog_->ResetContent(id_); }
int ComboBox::InsertString(int position, std::string_view text) { return dialog_->InsertString(id_, position, text); }
void ComboBox::EnableWindow(bool enable) { dialog_->EnableDlgItem(id_, enable); }

}  // namespace ui
