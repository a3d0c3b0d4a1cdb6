// The dialog program as it starts (its own application object and dialog),
// plus one observer: when the first window has painted, print the moment
// (steady clock, comparable with the launcher's) and the resident memory,
// and end. With --empty-dialog it shows a bare dialog instead: what any
// Qt dialog costs to start in the same process, the floor to compare with.
//
//   startup-probe [--empty-dialog]
//   -> shown_ns=<steady ns> rss_kib=<process> library_rss_kib=<libCorvane mappings>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "KQ_Vorn_Control.h"

namespace {

// Resident KiB: of the process (VmRSS) when `file` is empty, else the sum
// over the mappings of that file in /proc/self/smaps.
long ResidentKib(const std::string& file) {
  std::ifstream in(file.empty() ? "/proc/self/status" : "/proc/self/smaps");
  long total = 0;
  bool inFile = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    long kib = 0;
    fields >> key >> kib;
    if (file.empty()) {
      if (key == "VmRSS:") return kib;
    } else if (key.empty() || key.back() != ':') {  // a mapping's header line
      inFile = line.find(file) != std::string::npos;
    } else if (inFile && key == "Rss:") {
      total += kib;
    }
  }
  return total;
}

void Report() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("shown_ns=%lld rss_kib=%ld library_rss_kib=%ld\n",
              static_cast<long long>(std::chrono::nanoseconds(now).count()), ResidentKib(""),
              ResidentKib("libCorvane.so"));
  std::fflush(stdout);
  ::_exit(0);
}

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      seen_ = true;
      // Report once the whole window has painted and gone to the screen.
      QTimer::singleShot(0, Report);
    }
    return false;
  }

 private:
  bool seen_ = false;
};

void InstallObserver() { qApp->installEventFilter(new FirstPaint); }
Q_COREAPP_STARTUP_FUNCTION(InstallObserver)

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--empty-dialog") == 0) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.resize(640, 480);
    return dialog.exec();
  }
  return theApp.Run(argc, argv);
}
