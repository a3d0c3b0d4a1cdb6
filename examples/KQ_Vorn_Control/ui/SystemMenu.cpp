/*
 * Seeds the menu with its close item, so appended items follow it.
 */
#include "SystemMenu.h"

namespace ui {

SystemMenu::SystemMenu() { items_.push_back({SC_CLOSE, "关闭(&C)"}); }

}  // namespace ui
