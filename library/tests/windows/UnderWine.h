// Whether the test runs under Wine, which differs from Windows in a few
// things the tests then skip (docs/windows.md lists them).
#pragma once

#include <windows.h>

inline bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
