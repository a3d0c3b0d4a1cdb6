#include "Platform.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <utility>
#endif

namespace corvane::cli {

#ifdef _WIN32

namespace {

// nullopt for wide text that is no valid UTF-16.
std::optional<std::string> WideToUtf8(const wchar_t* w) {
  int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(n), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, narrow.data(), n, nullptr,
                            nullptr) != n)
    return std::nullopt;
  narrow.pop_back();  // the NUL
  return narrow;
}

}  // namespace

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

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

#endif

}  // namespace corvane::cli
