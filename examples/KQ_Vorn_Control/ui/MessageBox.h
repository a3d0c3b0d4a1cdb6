// Every message box of the program goes through one replaceable function, so
// tests record them instead of blocking on a modal box.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace ui {

enum class MessageIcon { None, Stop };

struct MessageBoxRequest {
  QWidget* owner;     // the dialog's window
  std::string title;  // the program's name
  std::string text;
  MessageIcon icon;
};

// Shows the box and returns when the user has pressed OK.
using MessageBoxFunction = std::function<void(const MessageBoxRequest&)>;

// Installs a replacement (an empty function restores the modal Qt box) and
// returns the one it replaces.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);
void ShowMessageBox(const MessageBoxRequest& request);

// The file name of the running executable without its extension.
std::string ProgramName();

}  // namespace ui
