#include "Platform.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corvane::cli {

#ifdef _WIN32

namespace {

std::wstring Widen(const std::string& utf8) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  wide.pop_back();  // the terminating NUL
  return wide;
}

std::string Narrow(const wchar_t* wide) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? static_cast<size_t>(n) : 1, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
  utf8.pop_back();
  return utf8;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide && i < count; ++i) arguments.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  if (arguments.empty()) arguments.assign(argv, argv + argc);
  return arguments;
}

int Access(const std::string& file, int mode) { return ::_waccess(Widen(file).c_str(), mode); }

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
