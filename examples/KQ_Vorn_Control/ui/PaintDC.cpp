/*
 * Implements the paint handler's drawing calls with the window's size and palette and the borrowed
 * painter; null icons draw nothing.
 */
#include "PaintDC.h"

#include <QPainter>
#include <QWidget>

namespace ui {

int PaintDC::ClientWidth() const { return window_.width(); }
int PaintDC::ClientHeight() const { return window_.height(); }
void PaintDC::EraseBackground() { painter_.fillRect(window_.rect(), window_.palette().window()); }
void PaintDC::DrawIcon(int x, int y, const Icon& icon) {
  if (!icon.IsNull()) painter_.drawPixmap(x, y, *icon.Pixmap());
}

}  // namespace ui
