// A vertical scroll bar that moves only when the program sets its position
// and reports the user's actions as Windows scroll notifications.
#pragma once

#include <QScrollBar>
#include <functional>

namespace ui {

class ScrollBarControl : public QScrollBar {
 public:
  // code is one of the SB_* values; position is the track position for
  // SB_THUMBTRACK and SB_THUMBPOSITION, else 0.
  using Notify = std::function<void(int code, int position)>;

  ScrollBarControl(QWidget* parent, Notify notify);

  // The code for a slider action, or -1 for an action Windows has no code for.
  static int CodeFor(QAbstractSlider::SliderAction action);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void OnAction(int action);
  void OnReleased();

  Notify notify_;
  int trackPosition_ = 0;
  bool actionSincePress_ = false;
};

}  // namespace ui
