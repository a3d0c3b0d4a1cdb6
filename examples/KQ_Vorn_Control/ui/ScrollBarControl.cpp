#include "ScrollBarControl.h"

#include <QMouseEvent>

#include "ScrollCodes.h"

namespace ui {

namespace {

// Qt's slider actions and the notification Windows sends for the same user
// action. After the mouse button is let go, SB_ENDSCROLL follows every
// sequence; a drag ends with SB_THUMBPOSITION first.
//
//   user action              Qt                              Windows
//   upper arrow              SliderSingleStepSub             SB_LINEUP, SB_ENDSCROLL
//   lower arrow              SliderSingleStepAdd             SB_LINEDOWN, SB_ENDSCROLL
//   trough above the thumb   SliderPageStepSub               SB_PAGEUP, SB_ENDSCROLL
//   trough below the thumb   SliderPageStepAdd               SB_PAGEDOWN, SB_ENDSCROLL
//   thumb dragged            SliderMove (one per step)       SB_THUMBTRACK (pos) per step
//   thumb released           sliderReleased                  SB_THUMBPOSITION (pos), SB_ENDSCROLL
//   Home / End key           SliderToMinimum / ToMaximum     SB_TOP / SB_BOTTOM
struct ActionCode {
  QAbstractSlider::SliderAction action;
  int code;
};
constexpr ActionCode kActionCodes[] = {
    {QAbstractSlider::SliderSingleStepSub, SB_LINEUP},
    {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
    {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},
    {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
    {QAbstractSlider::SliderMove, SB_THUMBTRACK},
    {QAbstractSlider::SliderToMinimum, SB_TOP},
    {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
};

}  // namespace

ScrollBarControl::ScrollBarControl(QWidget* parent, Notify notify)
    : QScrollBar(Qt::Vertical, parent), notify_(std::move(notify)) {
  setRange(0, 100);  // a new scroll bar control's range
  setFocusPolicy(Qt::NoFocus);
  // Its "Scroll here" menu would move the bar without an action signal.
  setContextMenuPolicy(Qt::NoContextMenu);
  connect(this, &QAbstractSlider::actionTriggered, this, &ScrollBarControl::OnAction);
  connect(this, &QAbstractSlider::sliderPressed, this, [this] { trackPosition_ = value(); });
  connect(this, &QAbstractSlider::sliderReleased, this, &ScrollBarControl::OnReleased);
}

int ScrollBarControl::CodeFor(QAbstractSlider::SliderAction action) {
  for (const ActionCode& entry : kActionCodes)
    if (entry.action == action) return entry.code;
  return -1;
}

void ScrollBarControl::OnAction(int action) {
  const int code = CodeFor(static_cast<SliderAction>(action));
  // Here value() is still the old position and sliderPosition() the one Qt
  // proposes; putting the old one back cancels Qt's own move.
  const int proposed = sliderPosition();
  setSliderPosition(value());
  if (code < 0) return;
  actionSincePress_ = true;
  int position = 0;
  if (code == SB_THUMBTRACK) position = trackPosition_ = proposed;
  notify_(code, position);
}

void ScrollBarControl::OnReleased() {
  notify_(SB_THUMBPOSITION, trackPosition_);
  notify_(SB_ENDSCROLL, 0);
  actionSincePress_ = false;
}

void ScrollBarControl::mousePressEvent(QMouseEvent* event) {
  // Windows scroll bars answer the left button only (Qt's middle click jumps).
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  actionSincePress_ = false;
  QScrollBar::mousePressEvent(event);
}

void ScrollBarControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const bool dragging = isSliderDown();
  QScrollBar::mouseReleaseEvent(event);  // a drag ends in OnReleased
  if (!dragging && actionSincePress_) notify_(SB_ENDSCROLL, 0);
  actionSincePress_ = false;
}

void ScrollBarControl::wheelEvent(QWheelEvent* event) {
  // A scroll bar control in a dialog does not scroll on the wheel.
  event->ignore();
}

}  // namespace ui
