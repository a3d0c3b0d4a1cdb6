#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ui {

// System-menu commands of the platform that the layer carries out itself.
inline constexpr unsigned SC_CLOSE = 0xF060;

// The system menu. X11 has none, so it is the dialog's context menu (right
// click on the dialog): "关闭" first, then what the program appends.
class SystemMenu {
 public:
  struct Item {
    unsigned id;       // 0 for a separator
    std::string text;  // "&" marks the mnemonic
  };
  SystemMenu();
  void AppendSeparator() { items_.push_back({0, {}}); }
  void AppendItem(unsigned id, std::string text) { items_.push_back({id, std::move(text)}); }
  const std::vector<Item>& Items() const { return items_; }

 private:
  std::vector<Item> items_;
};

}  // namespace ui
