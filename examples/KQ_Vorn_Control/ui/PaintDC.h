/*
 * Wraps a painter and its window for paint handlers; both are held by reference and must outlive
 * the object.
 */
#pragma once

#include "Resources.h"

class QPainter;
class QWidget;

namespace ui {

// Drawing in a paint handler.
class PaintDC {
 public:
  PaintDC(QPainter& painter, QWidget& window) : painter_(painter), window_(window) {}
  int ClientWidth() const;
  int ClientHeight() const;
  void EraseBackground();
  void DrawIcon(int x, int y, const Icon& icon);

 private:
  QPainter& painter_;
  QWidget& window_;
};

}  // namespace ui
