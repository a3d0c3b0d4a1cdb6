// The transport: bytes only, one small interface with a backend per
// medium, as a table of its operations: a serial terminal (Terminal.h) or
// a TCP stream to a serial server (TcpStream.h). The exchange (Line.cpp)
// goes through the table and knows neither.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A terminal's settings as the port found them, so that closing gives the
// device back to the next program as it was. Opaque here, so that the
// callers need no terminal header.
struct SavedTerminal {
  bool valid = false;
  alignas(std::max_align_t) unsigned char settings[64];
};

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

// The pause between the tries of a reply read: a read that found nothing
// sleeps before the next, so that a silent line costs no CPU while the
// retry schedule runs out.
void SleepMs(int ms);

// What a backend keeps of an open port.
struct Connection {
  Handle handle = kNoHandle;
  SavedTerminal saved;  // a terminal's settings as it was found, put back at close
  ReadAhead ahead;      // the front of the receive queue
  // Kept while the line keeps its address, across a loss and a reopen:
  std::shared_ptr<void> claim;  // a TCP address's claim within this process
  std::string identity;         // the device's /dev/serial/by-id name, where it has one
  std::string byIdFolder = "/dev/serial/by-id";
};

struct Transport {
  // Opens `port` (as given to the line) at `baud` into c.handle; a status
  // code of corvane/line.h.
  int (*open)(const std::string& port, int baud, Connection& c);
  // Reads up to n bytes, waiting as `timeouts` say; the count (possibly 0).
  // A vanished port reads as silence for the whole wait and sets *lost.
  int (*read)(Connection& c, uint8_t* buffer, int n, const CommTimeouts& timeouts, bool* lost);
  // Writes all bytes; the number written, with *error (an errno value)
  // when it stopped short.
  int (*write)(Connection& c, const uint8_t* bytes, int n, int* error);
  // Discards what was received and not read; with `both`, what waits to
  // be sent too. The read-ahead goes with it.
  void (*discard)(Connection& c, bool both);
  // Closes the handle; the claim stays with the connection.
  void (*close)(Connection& c);
};

// The backend for a port: "tcp://HOST:PORT" is a TCP stream, anything else
// a terminal.
const Transport& TransportFor(const std::string& port);

// The status code of corvane/line.h for an errno value of a failed open.
int StatusOfOpenError(int error);

}  // namespace corvane::serial
