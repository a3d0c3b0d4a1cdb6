// Dialog units to pixels, through the dialog font's base units: the average
// width of the 52 Latin letters and the font's height, as the platform
// measures them, so a template keeps its proportions with any font.
#pragma once

#include "DialogTemplate.h"

namespace ui {

struct BaseUnits {
  int x;  // average character width in pixels
  int y;  // character height in pixels
};

// widthOf52Letters: pixel width of "A".."Z" "a".."z" in the dialog font.
constexpr BaseUnits BaseUnitsFrom(int widthOf52Letters, int height) {
  return {(widthOf52Letters / 26 + 1) / 2, height};
}

// Rounded to the nearest pixel, as MulDiv does.
constexpr int HorizontalPixels(int dialogUnits, BaseUnits base) { return (dialogUnits * base.x + 2) / 4; }
constexpr int VerticalPixels(int dialogUnits, BaseUnits base) { return (dialogUnits * base.y + 4) / 8; }

struct PixelRect {
  int x, y, width, height;
};

constexpr PixelRect ToPixels(const DialogRect& rect, BaseUnits base) {
  return {HorizontalPixels(rect.x, base), VerticalPixels(rect.y, base),
          HorizontalPixels(rect.cx, base), VerticalPixels(rect.cy, base)};
}

}  // namespace ui
