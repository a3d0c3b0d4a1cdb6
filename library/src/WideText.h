// UTF-8 to and from Windows' wide characters: the library's names are UTF-8,
// and the wide-character calls are the ones that take every name. Windows
// only; include after <windows.h>.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// nullopt for bytes that are not UTF-8, and for a NUL, which would cut a
// name short.
inline std::optional<std::wstring> Utf8ToWide(std::string_view s) {
  if (s.empty()) return std::wstring();
  if (s.size() > INT_MAX || s.find('\0') != std::string_view::npos) return std::nullopt;
  const int size = static_cast<int>(s.size());
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), size, wide.data(), n) != n) {
    return std::nullopt;
  }
  return wide;
}

// nullopt for wide text that is no valid UTF-16.
inline std::optional<std::string> WideToUtf8(std::wstring_view w) {
  if (w.empty()) return std::string();
  if (w.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(w.size());
  int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), size, nullptr, 0, nullptr,
                                nullptr);
  if (n <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(n), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), size, narrow.data(), n,
                            nullptr, nullptr) != n) {
    return std::nullopt;
  }
  return narrow;
}

}  // namespace corvane
