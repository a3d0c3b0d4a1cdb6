/*
 * Turns user actions into Qt events or widget calls on controls looked up by ID, and swaps the
 * message box function for one that records. SimDialogFixture joins these to a simulated serial
 * line: the line starts and the port folder is published before the dialog is created, and
 * teardown destroys the dialog, closes the port and stops the line before the folder is deleted.
 * ASSERT in the void helpers ends the helper alone, so the calling test continues after such a
 * failure.
 */
#include "DialogTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Corvane.h"

namespace kqtest {

// The installed function captures this, so the recorder must stay at one address while it is
// active.
MessageBoxRecorder::MessageBoxRecorder() {
  previous_ = ui::SetMessageBoxFunction([this](const ui::MessageBoxRequest& request) { boxes_.push_back(request); });
}

// Puts back the function found at construction. Nested recorders therefore have to end in reverse
// order of their creation.
MessageBoxRecorder::~MessageBoxRecorder() { ui::SetMessageBoxFunction(std::move(previous_)); }

std::vector<std::string> MessageBoxRecorder::Texts() const {
  std::vector<std::string> texts;
  for (const ui::MessageBoxRequest& box : boxes_) texts.push_back(box.text);
  return texts;
}

void Click(const ui::Dialog& dialog, int id) {
  QWidget* widget = dialog.GetDlgItem(id);
  ASSERT_NE(widget, nullptr) << "no control " << id;
  QTest::mouseClick(widget, Qt::LeftButton);
}

void PickListEntry(const ui::Dialog& dialog, int id, int position) {
  auto* combo = Control<QComboBox>(dialog, id);
  ASSERT_NE(combo, nullptr) << "no list " << id;
  // What the drop-down does when the user clicks an entry.
  combo->setCurrentIndex(position);
  // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so it is
  // emitted by hand, after the index has changed.
  emit combo->activated(position);
}

void PressKey(const ui::Dialog& dialog, int key) {
  QWidget* window = dialog.GetSafeHwnd();
  // The window's focusWidget() is known even while the window is not active, which suits offscreen
  // runs.
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Callers must test
// for null.
QScrollBar* ScrollBarOf(const ui::Dialog& dialog, int id) {
  auto* bar = Control<QScrollBar>(dialog, id);
  EXPECT_NE(bar, nullptr) << "no scroll bar " << id;
  return bar;
}

// Asks the style where a part lies, in the bar's own coordinates. The slider's rectangle and both
// troughs depend on the current position, so a result is stale once the thumb moves.
QRect PartRect(QScrollBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  // A move event names no button as its cause; the buttons still down travel in held.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

void ClickScrollBar(const ui::Dialog& dialog, int id, QStyle::SubControl part) {
  QScrollBar* bar = ScrollBarOf(dialog, id);
  if (!bar) return;
  const QRect rect = PartRect(bar, part);
  // A part can have no area, such as the trough above a thumb that stands at the top.
  ASSERT_FALSE(rect.isEmpty()) << "part " << part << " of scroll bar " << id << " is not visible";
  SendMouse(bar, QEvent::MouseButtonPress, rect.center(), Qt::LeftButton);
  // The press does the step; the release ends the auto-repeat that the press began.
  SendMouse(bar, QEvent::MouseButtonRelease, rect.center(), Qt::NoButton);
}

void DragThumbByPixels(const ui::Dialog& dialog, int id, std::vector<int> dySteps) {
  QScrollBar* bar = ScrollBarOf(dialog, id);
  if (!bar) return;
  QPoint at = PartRect(bar, QStyle::SC_ScrollBarSlider).center();
  SendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton);
  for (int dy : dySteps) {
    // Steps add up: {5, -2} ends 3 pixels below the starting point.
    at.ry() += dy;
    SendMouse(bar, QEvent::MouseMove, at, Qt::LeftButton);
  }
  SendMouse(bar, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void DragThumbThrough(const ui::Dialog& dialog, int id, const std::vector<int>& positions) {
  QScrollBar* bar = ScrollBarOf(dialog, id);
  if (!bar) return;
  // While the slider counts as down, setSliderPosition emits sliderMoved as a real drag does.
  // Setting it up again emits sliderReleased.
  bar->setSliderDown(true);
  for (int position : positions) bar->setSliderPosition(position);
  bar->setSliderDown(false);
}

// Call this before the action that opens the window, since a modal loop blocks its caller. The
// timer keeps polling inside that loop.
void WhenModalOpens(QWidget* under, std::function<void(QWidget* modal)> action, int timeoutMs) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != under && modal->isVisible()) {
      // Stopped before the action runs, because an action with its own event loop would otherwise
      // be entered again. deleteLater is needed as the timer is still emitting.
      timer->stop();
      timer->deleteLater();
      action(modal);
      return;
    }
    if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window opened";
      // Closing the visible windows ends a modal loop that would otherwise keep the test waiting.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->close();
    }
  });
  timer->start(5);
}

namespace {
// mkdtemp replaces the X characters in place, so the pattern itself becomes the folder's path.
std::string MakePortDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kqvorn-ports-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}
}  // namespace

// portDir_ is declared before line, so it is ready when the link path is built from it.
SimDialogFixture::SimDialogFixture(std::vector<int> modules)
    : portDir_(MakePortDir()), line({.link = portDir_ + "/COM3", .modules = std::move(modules)}) {}

void SimDialogFixture::SetUp() {
  ASSERT_TRUE(line.Start()) << line.Error();
  ::setenv("CORVANE_PORT_DIR", portDir_.c_str(), 1);
  dlg = std::make_unique<CKQ_Vorn_ControlDlg>();
  ASSERT_TRUE(dlg->Create());
}

void SimDialogFixture::TearDown() {
  // TearDown also runs after a failed SetUp, when there may be no dialog.
  if (dlg) dlg->DestroyWindow();
  dlg.reset();
  KQ_MVD_Light_Disconnect();
  line.Stop();
  ::unsetenv("CORVANE_PORT_DIR");
  std::error_code ignored;
  std::filesystem::remove_all(portDir_, ignored);
}

std::vector<std::string> SimDialogFixture::Requests() const {
  std::vector<std::string> texts;
  for (const corvane::sim::LogEntry& entry : line.Log())
    if (entry.kind == corvane::sim::LogEntry::Kind::Request) texts.push_back(entry.text);
  return texts;
}

}  // namespace kqtest
