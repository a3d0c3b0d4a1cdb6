#include "KQIntegrationClass.h"

#include <glob.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <vector>

#include "TextFormat.h"

namespace {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// A Windows search pattern as a glob pattern: only "*" and "?" stay special.
std::string GlobPattern(const std::string& pattern) {
  std::string escaped;
  for (char c : pattern) {
    if (c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The entries a search finds, in the order found. Names starting with "."
// match too, as they do on Windows.
std::vector<std::string> Search(const std::string& pattern) {
  std::vector<std::string> found;
  glob_t result{};
  if (glob(GlobPattern(pattern).c_str(), GLOB_PERIOD, nullptr, &result) == 0)
    for (size_t i = 0; i < result.gl_pathc; ++i) found.emplace_back(result.gl_pathv[i]);
  globfree(&result);
  return found;
}

// Catches the quit event while the pump runs.
class QuitCatcher : public QObject {
 public:
  bool quitSeen = false;
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Quit && target == QCoreApplication::instance()) {
      quitSeen = true;
      return true;  // consumed, not handled
    }
    return false;
  }
};

}  // namespace

ModulePathInfo KQIntegrationClass::GetModulePath() {
  ModulePathInfo info;
  // No fixed-size buffer: a long path is read whole.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return info;
    if (static_cast<size_t>(n) < buffer.size()) {
      info.strFullPath.assign(buffer.data(), static_cast<size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const size_t slash = info.strFullPath.rfind('/');
  if (slash != std::string::npos) info.strDir = info.strFullPath.substr(0, slash);
  return info;
}

bool KQIntegrationClass::IsFileExist(std::string pattern) { return !Search(pattern).empty(); }

bool KQIntegrationClass::IsDirExist(std::string path) {
  const std::vector<std::string> found = Search(path);
  struct stat info {};
  return !found.empty() && stat(found.front().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool KQIntegrationClass::CreateDir(std::string path) { return mkdir(path.c_str(), 0777) == 0; }

std::string KQIntegrationClass::GetDateString() {
  const std::tm t = LocalNow();
  return FormatText("%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string KQIntegrationClass::GetSysTimeString() {
  const std::tm t = LocalNow();
  return FormatText("系统时间:%02d年%02d月%02d日%2d:%2d:%2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
}

std::string KQIntegrationClass::GetTimeString() {
  const std::tm t = LocalNow();
  return FormatText("%2d/%2d/%2d", t.tm_hour, t.tm_min, t.tm_sec);
}

std::time_t KQIntegrationClass::GetCurTime() { return std::time(nullptr); }

std::string KQIntegrationClass::GetRunTimeString(std::time_t start) {
  const auto s = static_cast<uint32_t>(GetCurTime() - start);
  return FormatText("程序运行时间:%u时%u分%u秒", s / 3600, s % 3600 / 60, s % 60);
}

void KQIntegrationClass::WriteErrorFile(std::FILE* /*stream*/, std::string path, std::string text) {
  std::FILE* file = std::fopen(path.c_str(), "a+");
  if (!file) return;
  std::fputs(text.c_str(), file);
  std::fputs("\r\n", file);
  std::fclose(file);
}

bool KQIntegrationClass::PumpMessages() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return true;
  QuitCatcher catcher;
  application->installEventFilter(&catcher);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  application->removeEventFilter(&catcher);
  if (!catcher.quitSeen) return true;
  WriteErrorFile(nullptr, GetModulePath().strDir + "/Error.text", "ERROR:Motion PeekMessage has been failed!");
  return false;
}

int64_t KQIntegrationClass::ReadCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double KQIntegrationClass::GetElapsedMs(const int64_t* start, const int64_t* end) {
  static const double frequency = 1e9;  // ReadCounter counts nanoseconds
  if (*start < *end) return static_cast<double>(*end - *start) * 1000.0 / frequency;
  return 0.0;
}
