// Shared by the dialog tests: message boxes recorded instead of shown, the
// user's actions on controls found by ID, and a fixture with the main dialog
// open (modeless, offscreen).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QStyle>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KQ_Vorn_ControlDlg.h"
#include "sim/PtyLine.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"

class QWidget;

namespace kqtest {

// Records every message box for its lifetime; none is shown.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  const std::vector<ui::MessageBoxRequest>& Boxes() const { return boxes_; }
  std::vector<std::string> Texts() const;
  void Clear() { boxes_.clear(); }

 private:
  std::vector<ui::MessageBoxRequest> boxes_;
  ui::MessageBoxFunction previous_;
};

template <class W = QWidget>
W* Control(const ui::Dialog& dialog, int id) {
  return qobject_cast<W*>(dialog.GetDlgItem(id));
}

// A left click in the middle of the control (push buttons, check boxes).
void Click(const ui::Dialog& dialog, int id);
// The user picks an entry of a list, as from its drop-down.
void PickListEntry(const ui::Dialog& dialog, int id, int position);
// A key press to whatever control has the focus (or the window).
void PressKey(const ui::Dialog& dialog, int key);
// A left click on one part of a scroll bar: QStyle::SC_ScrollBarSubLine
// (upper arrow), SC_ScrollBarAddLine, SC_ScrollBarSubPage (trough above the
// thumb), SC_ScrollBarAddPage.
void ClickScrollBar(const ui::Dialog& dialog, int id, QStyle::SubControl part);
// Drags the thumb with the mouse by dy pixels in steps, then lets go.
void DragThumbByPixels(const ui::Dialog& dialog, int id, std::vector<int> dySteps);
// Drags the thumb through exact track positions, then lets go.
void DragThumbThrough(const ui::Dialog& dialog, int id, const std::vector<int>& positions);

// Runs action on the next modal window that opens over `under` (from within
// the modal loop); closes stray windows after timeoutMs so no test hangs.
void WhenModalOpens(QWidget* under, std::function<void(QWidget* modal)> action, int timeoutMs = 5000);

// The main dialog, created and shown, with message boxes recorded.
class MainDialogFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dlg.Create()); }
  void TearDown() override {}

  MessageBoxRecorder boxes;
  CKQ_Vorn_ControlDlg dlg;
};

// The main dialog open against a simulated line: modules 3 and 10 on COM3
// in a fresh port folder that CORVANE_PORT_DIR points at. The library's one
// state object outlives each test, so TearDown closes the port again.
class SimDialogFixture : public ::testing::Test {
 protected:
  explicit SimDialogFixture(std::vector<int> modules = {3, 10});
  void SetUp() override;
  void TearDown() override;

  // The port folder (also a scratch folder for the test's own files).
  const std::string& PortDir() const { return portDir_; }
  // Requests the simulator received since the last ClearLog, as its log texts
  // ("module 10: set CH2 intensity 200"); replies and notes left out.
  std::vector<std::string> Requests() const;

  std::string portDir_;
  corvane::sim::PtyLine line;
  MessageBoxRecorder boxes;
  std::unique_ptr<CKQ_Vorn_ControlDlg> dlg;
};

}  // namespace kqtest
