// The terminal backend on Windows: COM ports through the communications
// functions.
#include "Terminal.h"
#include "Win32Support.h"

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

using win32::AsHandle;
using win32::Clock;
using win32::ErrnoOf;
using win32::kWriteStallMs;
using win32::SleepUntil;
using std::chrono::milliseconds;

// "COM12" names a port only in its device form, "\\.\COM12".
std::string DeviceName(const std::string& port) {
  bool bare = port.size() > 3 && _strnicmp(port.c_str(), "COM", 3) == 0 &&
              port.find_first_not_of("0123456789", 3) == std::string::npos;
  return bare ? "\\\\.\\" + port : port;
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

bool IsTerminal(Handle fd) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return ::GetFileType(AsHandle(fd)) == FILE_TYPE_CHAR && ::GetCommState(AsHandle(fd), &dcb);
}

// COM numbers are Windows' own names for adapters; there is no by-id folder.
std::string DeviceIdentity(const std::string&, const std::string&) { return {}; }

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

void DiscardInput(Handle fd) { ::PurgeComm(AsHandle(fd), PURGE_RXCLEAR); }

void Close(Handle fd, const SavedTerminal& saved) {
  if (fd == kNoHandle) return;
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
         bool* lost) {
  return ReadPort(AsHandle(fd), buffer, n, timeouts, ahead, lost);
}

int Write(Handle fd, const uint8_t* bytes, int n, int* error) {
  if (n <= 0) return 0;
  DWORD written = 0;
  if (!::WriteFile(AsHandle(fd), bytes, static_cast<DWORD>(n), &written, nullptr)) {
    if (error) *error = EIO;  // the adapter has gone
    return static_cast<int>(written);
  }
  if (static_cast<int>(written) < n && error) *error = ETIMEDOUT;
  return static_cast<int>(written);
}

}  // namespace corvane::serial
