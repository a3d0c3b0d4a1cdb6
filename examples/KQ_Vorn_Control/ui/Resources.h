// The program's resources by number, as the platform's resource section
// offered them: icons, strings and dialog templates.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "DialogTemplate.h"

class QPixmap;

namespace ui {

// An icon handle. Copies share the picture; two handles are equal when they
// share the same picture. The default handle is the null icon.
class Icon {
 public:
  Icon() = default;
  bool IsNull() const { return !pixmap_; }
  int Width() const;
  int Height() const;
  const QPixmap* Pixmap() const { return pixmap_.get(); }
  bool operator==(const Icon& other) const { return pixmap_ == other.pixmap_; }
  void Release() { pixmap_.reset(); }

  static Icon FromPixmap(const QPixmap& pixmap);

 private:
  friend Icon LoadIcon(int resourceId);
  explicit Icon(std::shared_ptr<const QPixmap> pixmap) : pixmap_(std::move(pixmap)) {}
  std::shared_ptr<const QPixmap> pixmap_;
};

struct IconResource {
  int id;
  const char* path;  // Qt resource path, ":/..."
};

struct StringResource {
  int id;
  const char* text;  // UTF-8
};

struct ResourceTable {
  std::span<const IconResource> icons;
  std::span<const StringResource> strings;
  std::span<const DialogTemplate* const> dialogs;
};

// The table stays the program's for the process; set it before the first lookup.
void SetResources(const ResourceTable& table);

// Loads an icon resource at its own size; null when there is none. Loads of
// one resource share the picture (and so compare equal).
Icon LoadIcon(int resourceId);
// Reads an icon file (.ico, .png, ...) at its own size; null when unreadable.
Icon LoadIconFile(const std::string& path);
// Empty when the string does not exist.
std::string LoadString(int resourceId);
const DialogTemplate* FindDialogTemplate(int resourceId);

// The size the platform draws an application icon at (32 x 32).
inline constexpr int kSystemIconSize = 32;

}  // namespace ui
