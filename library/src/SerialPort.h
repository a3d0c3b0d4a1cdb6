// The transport: the only code that touches the serial device or the socket
// of a serial server. Bytes only: frames are the exchange's business. One
// implementation per platform (SerialPortPosix.cpp, SerialPortWin32.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::serial {

// An open device or socket: a descriptor on POSIX; on Windows a HANDLE or a
// SOCKET, whose invalid values are both all ones.
#ifdef _WIN32
using Handle = std::uintptr_t;
inline constexpr Handle kNoHandle = ~Handle{0};
#else
using Handle = int;
inline constexpr Handle kNoHandle = -1;
#endif

// Read and write timeouts in milliseconds, as the port is configured with
// them. A read of n bytes returns when n have arrived, when more than
// readInterval passes between two bytes, or when
// n * readTotalMultiplier + readTotalConstant have passed.
struct CommTimeouts {
  uint32_t readInterval;
  uint32_t readTotalMultiplier;
  uint32_t readTotalConstant;
  uint32_t writeTotalMultiplier;  // 0: no write timeout
  uint32_t writeTotalConstant;
};

// Failures are reported as errno values on every platform, so that one
// table turns them into status codes.
//
// Opens a device for reading and writing, exclusively (POSIX: TIOCEXCL and a
// non-blocking flock; Windows: no sharing). kNoHandle on failure, with
// *error: ENOENT when missing, EWOULDBLOCK when held elsewhere (also by
// another handle of this process), EACCES when not permitted.
Handle Open(const std::string& device, int* error = nullptr);
// Connects to host:service over TCP, waiting at most timeoutMs. The socket
// (no Nagle delay), or kNoHandle with *error (EHOSTUNREACH when the name
// does not resolve).
Handle OpenTcp(const std::string& host, const std::string& service, int timeoutMs,
               int* error = nullptr);
bool IsTerminal(Handle fd);
// A terminal's settings as the port found them, so that closing gives the
// device back to the next program as it was. Opaque here, so that the
// callers need no terminal header.
struct SavedTerminal {
  bool valid = false;
  alignas(std::max_align_t) unsigned char settings[64];
};

// Raw 8N1 at baud bit/s, receiver on, modem status ignored, no flow
// control, DTR and RTS cleared where the device has them. The settings it
// found go to `saved` before anything is changed. false when the device is
// no terminal or rejects the setting.
bool Configure(Handle fd, int baud, SavedTerminal& saved);
// Discards both queues.
void Purge(Handle fd);
// Discards what has been received and not read: the terminal's input queue,
// or what a socket holds.
void DiscardInput(Handle fd);
// Puts back the saved settings (if any) and closes. `socket` for what
// OpenTcp gave.
void Close(Handle fd, const SavedTerminal& saved, bool socket = false);

// Bytes taken from the device before the reader asked for them. The reply
// reads look for the start byte one byte at a time; with this, a reply that
// is already waiting costs one system call, not one per piece. It is the
// front of the receive queue: empty it whenever the queues are discarded.
struct ReadAhead {
  uint8_t bytes[64];
  int begin = 0;
  int end = 0;
};

// Moves up to `want` bytes from the read-ahead into buffer. A read-ahead
// whose bounds make no sense counts as empty, so the count is never negative
// and never beyond what it holds.
inline int TakeAhead(ReadAhead& ahead, uint8_t* buffer, int want) {
  constexpr int kSize = static_cast<int>(sizeof ahead.bytes);
  if (ahead.begin < 0 || ahead.end > kSize || ahead.begin >= ahead.end) {
    ahead.begin = ahead.end = 0;
    return 0;
  }
  if (want <= 0) return 0;
  int n = std::min(want, ahead.end - ahead.begin);
  std::copy_n(ahead.bytes + ahead.begin, n, buffer);
  ahead.begin += n;
  return n;
}

// Reads up to n bytes with the timeouts above; the count that arrived
// (possibly 0). A vanished device (hang-up, error, end of stream) reads as
// silence for the whole timeout, and sets *lost when given.
// With `ahead`, bytes come from it first, and a read for fewer bytes than it
// holds takes what the device has into it.
int Read(Handle fd, uint8_t* buffer, int n, const CommTimeouts& timeouts,
         ReadAhead* ahead = nullptr, bool* lost = nullptr, bool socket = false);
// Writes all bytes; the number written. *error (when given) gets the errno
// of a write that stopped short (ETIMEDOUT for a device that takes nothing).
// To a socket, a peer that has gone fails the write instead of raising
// SIGPIPE.
int Write(Handle fd, const uint8_t* bytes, int n, int* error = nullptr, bool socket = false);



void SleepMs(int ms);

}  // namespace corvane::serial
