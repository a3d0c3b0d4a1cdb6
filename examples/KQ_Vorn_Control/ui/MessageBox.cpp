/*
 * Routes message boxes through one process-wide function, falling back to a modal Qt box while
 * none is installed.
 */
#include "MessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace ui {

namespace {

void ShowModalBox(const MessageBoxRequest& request) {
  QMessageBox box(request.icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QString::fromStdString(request.title), QString::fromStdString(request.text),
                  QMessageBox::Ok, request.owner);
  box.exec();
}

// Being a local static, the function is constructed on first use, whatever the order in which
// other globals are initialised.
MessageBoxFunction& Current() {
  static MessageBoxFunction function;
  return function;
}

}  // namespace

// Returning the previous function lets a caller put it back afterwards.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
  MessageBoxFunction previous = std::move(Current());
  Current() = std::move(function);
  return previous;
}

void ShowMessageBox(const MessageBoxRequest& request) {
  if (Current())
    Current()(request);
  else
    ShowModalBox(request);
}

std::string ProgramName() {
  // Qt derives the name from the executable's file name unless the program
  // sets another.
  return QCoreApplication::applicationName().toStdString();
}

}  // namespace ui
