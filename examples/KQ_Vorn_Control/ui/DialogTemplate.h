// A dialog template as data: the dialog's frame and one row per control, with
// positions and sizes in dialog units (a quarter of the font's average
// character width horizontally, an eighth of its height vertically).
#pragma once

#include <span>

namespace ui {

inline constexpr int IDC_STATIC = -1;  // labels and frames that nobody addresses
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

enum class ControlKind {
  Static,      // text label, wraps at word boundaries
  Edit,        // single line, or several lines with Style::Multiline
  PushButton,
  CheckBox,    // ticks and unticks itself on each click
  GroupBox,    // a frame with a title; the controls inside are its siblings
  ComboBox,    // drop-down list with an editable field
  VScrollBar,
  Icon,        // a static picture showing an icon resource
};

// Control and dialog styles; each has a visible effect in the layer.
namespace style {
enum : unsigned {
  None = 0,
  TabStop = 1u << 0,        // takes the keyboard focus; the first one gets it at start
  Disabled = 1u << 1,
  Border = 1u << 2,         // edit boxes
  Center = 1u << 3,         // edit boxes and labels: text centred
  AutoHScroll = 1u << 4,    // edit boxes: text scrolls horizontally (a single-line edit always does)
  ReadOnly = 1u << 5,
  Multiline = 1u << 6,      // edit boxes: several lines; push buttons: text wraps
  DefPushButton = 1u << 7,  // Enter clicks it when no push button has the focus
  Sort = 1u << 8,           // combo boxes: kept for fidelity; inserting at a position never sorts
  VScroll = 1u << 9,        // combo boxes: the drop-down list scrolls
  DropDown = 1u << 10,      // combo boxes: editable field (every combo here is one)
};
}  // namespace style

namespace dialog_style {
enum : unsigned {
  None = 0,
  Caption = 1u << 0,
  SysMenu = 1u << 1,      // a system menu (here: the dialog's context menu) and close box
  ModalFrame = 1u << 2,   // fixed size
  MinimizeBox = 1u << 3,
  MaximizeBox = 1u << 4,
  AppWindow = 1u << 5,    // shown in the task bar
};
}  // namespace dialog_style

struct DialogRect {
  int x, y, cx, cy;
};

struct DialogControl {
  int id;
  ControlKind kind;
  const char* text;            // UTF-8; empty for edits, lists, sliders and icons
  int group;                   // layout group (the program's numbering; 0 = none)
  DialogRect rect;             // dialog units
  unsigned styles;
  const char* accessibleName;  // for controls without text of their own, else nullptr
  int iconResource;            // Icon controls: the icon shown at creation
};

struct DialogTemplate {
  int id;
  const char* caption;
  int cx, cy;                  // client size in dialog units
  const char* fontFace;
  int pointSize;
  unsigned styles;             // dialog_style flags
  std::span<const DialogControl> controls;
};

}  // namespace ui
