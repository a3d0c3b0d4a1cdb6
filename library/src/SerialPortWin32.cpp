// Windows transport: COM ports through the communications functions, TCP
// through Winsock.
#include "SerialPort.h"

// clang-format off: winsock2.h must come before windows.h
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "TimedRead.h"
#include "WideText.h"

namespace corvane::serial {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longest a write waits for the device to take its bytes, as on POSIX.
constexpr DWORD kWriteStallMs = 1000;

HANDLE AsHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }
SOCKET AsSocket(Handle h) { return static_cast<SOCKET>(h); }

// The errno value that the line's status table knows for a system error.
int ErrnoOf(DWORD error) {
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

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// "COM12" names a port only in its device form, "\\.\COM12".
std::string DeviceName(const std::string& port) {
  bool bare = port.size() > 3 && _strnicmp(port.c_str(), "COM", 3) == 0 &&
              port.find_first_not_of("0123456789", 3) == std::string::npos;
  return bare ? "\\\\.\\" + port : port;
}

int MsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

void SleepUntil(Clock::time_point deadline) {
  if (int ms = MsUntil(deadline); ms > 0) SleepMs(ms);
}

// The read timeouts as the port applies them; the write timeout is the
// stall limit. All-zero read timeouts mean "wait forever" to the port, but
// "take what is there" to the callers.
bool ApplyTimeouts(HANDLE port, const CommTimeouts& t) {
  COMMTIMEOUTS c{};
  if (t.readInterval == 0 && t.readTotalMultiplier == 0 && t.readTotalConstant == 0) {
    c.ReadIntervalTimeout = MAXDWORD;
  } else {
    c.ReadIntervalTimeout = t.readInterval;
    c.ReadTotalTimeoutMultiplier = t.readTotalMultiplier;
    c.ReadTotalTimeoutConstant = t.readTotalConstant;
  }
  c.WriteTotalTimeoutMultiplier = t.writeTotalMultiplier;
  c.WriteTotalTimeoutConstant = t.writeTotalConstant != 0 ? t.writeTotalConstant : kWriteStallMs;
  return ::SetCommTimeouts(port, &c) != 0;
}

constexpr CommTimeouts kReturnAtOnce{0, 0, 0, 0, 0};

// What a COM port holds that has not been read; 0 when it cannot tell.
DWORD Queued(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status{};
  return ::ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

struct SavedSettings {
  DCB dcb;
  COMMTIMEOUTS timeouts;
};
static_assert(sizeof(SavedSettings) <= sizeof(SavedTerminal::settings));

// A COM port reads with the port's own timeouts. With a read-ahead, what is
// already queued comes in one read; otherwise the read asks for exactly
// what the caller wants, so that it returns as soon as that has come.
int ReadPort(HANDLE port, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
             bool* lost) {
  if (n <= 0) return 0;
  int got = ahead ? TakeAhead(*ahead, buffer, n) : 0;
  if (got == n) return got;
  const auto deadline =
      Clock::now() + milliseconds(static_cast<int64_t>(n - got) * timeouts.readTotalMultiplier +
                                  timeouts.readTotalConstant);
  if (ahead) {
    DWORD queued = Queued(port);
    if (queued >= static_cast<DWORD>(n - got) && ApplyTimeouts(port, kReturnAtOnce)) {
      DWORD read = 0;
      DWORD want = std::min<DWORD>(queued, sizeof ahead->bytes);
      if (::ReadFile(port, ahead->bytes, want, &read, nullptr) && read > 0) {
        ahead->begin = 0;
        ahead->end = static_cast<int>(read);
        got += TakeAhead(*ahead, buffer + got, n - got);
        if (got == n) return got;
      }
    }
  }
  DWORD read = 0;
  if (!ApplyTimeouts(port, timeouts) ||
      !::ReadFile(port, buffer + got, static_cast<DWORD>(n - got), &read, nullptr)) {
    // The adapter has gone: wait out the timeout instead of failing at once
    // again and again.
    if (lost) *lost = true;
    SleepUntil(deadline);
    return got;
  }
  return got + static_cast<int>(read);
}

int ReadSocket(SOCKET s, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
               bool* lost) {
  auto wait = [s](Clock::time_point deadline) {
    WSAPOLLFD p{s, POLLRDNORM, 0};
    int r = ::WSAPoll(&p, 1, MsUntil(deadline));
    if (r == 0) return Readiness::TimedOut;
    if (r < 0) return Readiness::Gone;
    return (p.revents & POLLRDNORM) ? Readiness::Readable : Readiness::Gone;
  };
  auto readOnce = [s](uint8_t* into, int want) {
    int r = ::recv(s, reinterpret_cast<char*>(into), want, 0);
    if (r > 0) return r;
    return r < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;  // 0: closed by the peer
  };
  return TimedRead(buffer, n, timeouts, ahead, lost, wait, readOnce, SleepUntil);
}

}  // namespace

Handle Open(const std::string& device, int* error) {
  int ignored;
  int& failure = error ? *error : ignored;
  std::optional<std::wstring> name = Utf8ToWide(DeviceName(device));
  if (!name || name->empty()) {
    failure = ENOENT;
    return kNoHandle;
  }
  // No sharing: the port is ours until it is closed.
  HANDLE port = ::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    failure = ErrnoOf(::GetLastError());
    return kNoHandle;
  }
  return reinterpret_cast<Handle>(port);
}

Handle OpenTcp(const std::string& host, const std::string& service, int timeoutMs, int* error) {
  int ignored;
  int& failure = error ? *error : ignored;
  if (!StartWinsock()) {
    failure = EIO;
    return kNoHandle;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    failure = EHOSTUNREACH;
    return kNoHandle;
  }
  failure = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      failure = ErrnoOf(static_cast<DWORD>(::WSAGetLastError()));
      continue;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    int connectError = 0;
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      connectError = ::WSAGetLastError();
      if (connectError == WSAEWOULDBLOCK) {
        WSAPOLLFD p{s, POLLWRNORM, 0};
        int r = ::WSAPoll(&p, 1, timeoutMs);
        int length = sizeof connectError;
        if (r == 0)
          connectError = WSAETIMEDOUT;
        else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&connectError),
                              &length) != 0)
          connectError = ::WSAGetLastError();
      }
    }
    if (connectError == 0) {
      BOOL on = TRUE;  // frames are a few bytes
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      ::freeaddrinfo(found);
      return static_cast<Handle>(s);
    }
    ::closesocket(s);
    failure = ErrnoOf(static_cast<DWORD>(connectError));
  }
  ::freeaddrinfo(found);
  return kNoHandle;
}

bool IsTerminal(Handle fd) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return ::GetFileType(AsHandle(fd)) == FILE_TYPE_CHAR && ::GetCommState(AsHandle(fd), &dcb);
}

bool Configure(Handle fd, int baud, SavedTerminal& saved) {
  HANDLE port = AsHandle(fd);
  if (baud <= 0) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{};
  if (!::GetCommState(port, &dcb) || !::GetCommTimeouts(port, &timeouts)) return false;
  if (!saved.valid) {
    SavedSettings settings{dcb, timeouts};
    std::memcpy(saved.settings, &settings, sizeof settings);
    saved.valid = true;
  }
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  // No handshake of any kind; DTR and RTS stay low.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(port, &dcb)) return false;
  DCB applied{};
  applied.DCBlength = sizeof applied;
  if (!::GetCommState(port, &applied) || applied.BaudRate != static_cast<DWORD>(baud)) return false;
  return ApplyTimeouts(port, kReturnAtOnce);
}

void Purge(Handle fd) {
  ::PurgeComm(AsHandle(fd), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

void DiscardInput(Handle fd) {
  if (::PurgeComm(AsHandle(fd), PURGE_RXCLEAR)) return;
  // A socket (non-blocking): read what it holds, a bounded amount.
  char sink[512];
  for (int i = 0; i < 64; ++i) {
    if (::recv(AsSocket(fd), sink, sizeof sink, 0) <= 0) return;
  }
}

void Close(Handle fd, const SavedTerminal& saved, bool socket) {
  if (fd == kNoHandle) return;
  if (socket) {
    ::closesocket(AsSocket(fd));
    return;
  }
  HANDLE port = AsHandle(fd);
  if (saved.valid) {
    SavedSettings settings;
    std::memcpy(&settings, saved.settings, sizeof settings);
    ::SetCommState(port, &settings.dcb);
    ::SetCommTimeouts(port, &settings.timeouts);
  }
  ::CloseHandle(port);
}

int Read(Handle fd, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
         bool* lost, bool socket) {
  return socket ? ReadSocket(AsSocket(fd), buffer, n, timeouts, ahead, lost)
                : ReadPort(AsHandle(fd), buffer, n, timeouts, ahead, lost);
}

int Write(Handle fd, const uint8_t* bytes, int n, int* error, bool socket) {
  if (n <= 0) return 0;
  if (!socket) {
    DWORD written = 0;
    if (!::WriteFile(AsHandle(fd), bytes, static_cast<DWORD>(n), &written, nullptr)) {
      if (error) *error = EIO;  // the adapter has gone
      return static_cast<int>(written);
    }
    if (static_cast<int>(written) < n && error) *error = ETIMEDOUT;
    return static_cast<int>(written);
  }
  int written = 0;
  while (written < n) {
    int r = ::send(AsSocket(fd), reinterpret_cast<const char*>(bytes + written), n - written, 0);
    if (r > 0) {
      written += r;
      continue;
    }
    int e = ::WSAGetLastError();
    if (r < 0 && e == WSAEWOULDBLOCK) {
      WSAPOLLFD p{AsSocket(fd), POLLWRNORM, 0};
      int ready = ::WSAPoll(&p, 1, static_cast<int>(kWriteStallMs));
      if (ready > 0 && (p.revents & POLLWRNORM)) continue;
      if (error) *error = ready == 0 ? ETIMEDOUT : ECONNRESET;
      break;
    }
    if (error) *error = r < 0 ? ErrnoOf(static_cast<DWORD>(e)) : EIO;
    break;
  }
  return written;
}

void SleepMs(int ms) {
  if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
}

}  // namespace corvane::serial
