/*
 * Sets up the toolkit, then lets InitInstance decide whether the event loop runs.
 */
#include "WinApp.h"

#include <QApplication>
#include <QStyleFactory>

namespace ui {

void ConfigureApplication() { QApplication::setStyle(QStyleFactory::create("Fusion")); }

int WinApp::Run(int& argc, char** argv) {
  QApplication application(argc, argv);
  ConfigureApplication();
  // A false return still gives exit code 0.
  if (!InitInstance()) return 0;
  return QApplication::exec();
}

}  // namespace ui
