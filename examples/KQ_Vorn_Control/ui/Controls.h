// The Qt widgets of the template's control kinds where Qt's own differ from
// the dialog's controls. Internal to the layer.
#pragma once

class QComboBox;
class QPushButton;
class QWidget;

namespace ui {

struct DialogControl;

// A single- or multi-line edit, read-only, framed and aligned as its styles say.
QWidget* MakeEdit(const DialogControl& row, QWidget* parent);
// A push button with the row's text; a multi-line one wraps it.
QPushButton* MakePushButton(const DialogControl& row, QWidget* parent);
// A list with an editable field that neither adds nor completes entries.
// Its pick by mouse, keys or an assistive tool is Qt's activated, the
// program's selection is not; a screen reader reads it by its label.
QComboBox* MakeDropDownList(QWidget* parent);

}  // namespace ui
