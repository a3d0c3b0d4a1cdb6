// What the Windows backends share: handles, error numbers and deadlines.
// Include first: winsock2.h must come before windows.h.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "Transport.h"

namespace corvane::serial::win32 {

using Clock = std::chrono::steady_clock;

// Longest a write waits for the device to take its bytes, as on POSIX.
constexpr DWORD kWriteStallMs = 1000;

inline HANDLE AsHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }
inline SOCKET AsSocket(Handle h) { return static_cast<SOCKET>(h); }

// The errno value that the line's status table knows for a system error.
inline int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    // A COM port that another program (or another line) holds refuses
    // access; so does an adapter that has been pulled out while open.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EWOULDBLOCK;
    case WSAECONNREFUSED:
      return ECONNREFUSED;
    case WSAETIMEDOUT:
      return ETIMEDOUT;
    case WSAEHOSTUNREACH:
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
      return EHOSTUNREACH;
    case WSAENETUNREACH:
      return ENETUNREACH;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENOTCONN:
      return ECONNRESET;
    default:
      return EIO;
  }
}

inline int MsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

inline void SleepUntil(Clock::time_point deadline) {
  if (int ms = MsUntil(deadline); ms > 0) SleepMs(ms);
}

}  // namespace corvane::serial::win32
