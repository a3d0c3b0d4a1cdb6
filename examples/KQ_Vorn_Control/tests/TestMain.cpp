// One offscreen QApplication for the whole test program.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/WinApp.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  // Message-box titles read as in the installed program.
  QCoreApplication::setApplicationName("KQ_Vorn_Control");
  ui::ConfigureApplication();
  return RUN_ALL_TESTS();
}
