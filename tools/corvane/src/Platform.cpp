#include "Platform.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "WideText.h"
#else
#include <unistd.h>
#endif

namespace corvane::cli {

#ifdef _WIN32

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide && i < count; ++i) {
    std::optional<std::string> utf8 = WideToUtf8(wide[i]);
    if (!utf8) break;
    arguments.push_back(std::move(*utf8));
  }
  const bool whole = wide && arguments.size() == static_cast<std::size_t>(count);
  ::LocalFree(wide);
  if (!whole) arguments.assign(argv, argv + argc);
  return arguments;
}

int Access(const std::string& file, int mode) {
  std::optional<std::wstring> wide = Utf8ToWide(file);
  if (!wide) {
    errno = ENOENT;  // no file has a name that is no UTF-8
    return -1;
  }
  return ::_waccess(wide->c_str(), mode);
}

std::string FolderOf(const std::string& file) {
  std::size_t end = file.find_last_of("\\/");
  if (end == std::string::npos) return file.size() >= 2 && file[1] == ':' ? file.substr(0, 2) : ".";
  return end == 0 || (end == 2 && file[1] == ':') ? file.substr(0, end + 1) : file.substr(0, end);
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

int Access(const std::string& file, int mode) { return ::access(file.c_str(), mode); }

std::string FolderOf(const std::string& file) {
  std::size_t end = file.rfind('/');
  if (end == std::string::npos) return ".";
  return end == 0 ? "/" : file.substr(0, end);
}

#endif

}  // namespace corvane::cli
