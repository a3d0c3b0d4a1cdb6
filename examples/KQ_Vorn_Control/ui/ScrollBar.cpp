/*
 * Forwards each call to the dialog under the stored ID, keeping no scroll state here; Attach must
 * come first, as dialog_ starts null.
 */
#include "ScrollBar.h"

#include "Dialog.h"

namespace ui {

void ScrollBar::SetScrollRange(int minimum, int maximum, bool redraw) {
  dialog_->SetScrollRange(id_, minimum, maximum, redraw);
}
void ScrollBar::GetScrollRange(int* minimum, int* maximum) const { dialog_->GetScrollRange(id_, minimum, maximum); }
int ScrollBar::SetScrollPos(int position, bool redraw) { return dialog_->SetScrollPos(id_, position, redraw); }
int ScrollBar::GetScrollPos() const { return dialog_->GetScrollPos(id_); }

}  // namespace ui
