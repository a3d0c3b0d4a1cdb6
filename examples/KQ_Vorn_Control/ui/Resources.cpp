#include "Resources.h"

#include <QImageReader>
#include <QPixmap>
#include <map>

namespace ui {

namespace {
ResourceTable g_resources;
}

int Icon::Width() const { return pixmap_ ? pixmap_->width() : 0; }
int Icon::Height() const { return pixmap_ ? pixmap_->height() : 0; }

Icon Icon::FromPixmap(const QPixmap& pixmap) {
  Icon icon;
  if (!pixmap.isNull()) icon.pixmap_ = std::make_shared<const QPixmap>(pixmap);
  return icon;
}

void SetResources(const ResourceTable& table) { g_resources = table; }

Icon LoadIconFile(const std::string& path) {
  // The reader takes the file's first picture, the way an icon loaded "at its
  // own size" comes out.
  QImageReader reader(QString::fromStdString(path));
  return Icon::FromPixmap(QPixmap::fromImageReader(&reader));
}

Icon LoadIcon(int resourceId) {
  // Like the platform's shared icons, every load of one resource gives the
  // same handle while any handle to it lives.
  static std::map<int, std::weak_ptr<const QPixmap>> loaded;
  if (auto pixmap = loaded[resourceId].lock()) return Icon(std::move(pixmap));
  for (const IconResource& resource : g_resources.icons) {
    if (resource.id != resourceId) continue;
    Icon icon = LoadIconFile(resource.path);
    loaded[resourceId] = icon.pixmap_;
    return icon;
  }
  return {};
}

std::string LoadString(int resourceId) {
  for (const StringResource& string : g_resources.strings)
    if (string.id == resourceId) return string.text;
  return {};
}

const DialogTemplate* FindDialogTemplate(int resourceId) {
  for (const DialogTemplate* dialog : g_resources.dialogs)
    if (dialog->id == resourceId) return dialog;
  return nullptr;
}

}  // namespace ui
