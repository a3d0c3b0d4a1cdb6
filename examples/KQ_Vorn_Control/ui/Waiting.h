// Blocking the user-interface thread without freezing the picture.
//
// A handler runs to completion; what it changes on screen is painted, but
// mouse and keyboard input that arrives meanwhile waits in the queue and is
// delivered after the handler returns, as it was for a busy Windows thread.
#pragma once

namespace ui {

// Waits ms milliseconds; the windows stay painted, no user input is delivered.
void Wait(int ms);

// Paints what the handler has changed so far; call it before a long blocking
// call so that the screen shows the state the call starts from.
void PaintPendingChanges();

// Shows the wait cursor for its lifetime (nestable) and paints what is
// pending, so the cursor and the handler's changes show before it blocks.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ui
