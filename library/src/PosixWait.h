// What the POSIX backends share: waiting on a descriptor with a deadline,
// and the timed read over poll and read(2).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "TimedRead.h"
#include "Transport.h"

namespace corvane::serial::posix {

using Clock = std::chrono::steady_clock;

// Waits for fd to become ready for `events`, at most until `deadline`.
// Returns the revents (0 on timeout).
inline short WaitUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = deadline - Clock::now();
    if (left < Clock::duration::zero()) left = Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{fd, events, 0};
    int r = ppoll(&p, 1, &ts, nullptr);
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) return POLLERR;
  }
}

inline void SleepUntil(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left > Clock::duration::zero())
    SleepMs(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}


// Reads as CommTimeouts say, on a descriptor that poll can wait for.
inline int PolledRead(int fd, uint8_t* buffer, int n, const CommTimeouts& timeouts,
                      ReadAhead* ahead, bool* lost) {
  auto wait = [fd](Clock::time_point deadline) {
    short revents = WaitUntil(fd, POLLIN, deadline);
    if (revents == 0) return Readiness::TimedOut;
    return (revents & POLLIN) ? Readiness::Readable : Readiness::Gone;
  };
  auto readOnce = [fd](uint8_t* into, int want) {
    ssize_t r = ::read(fd, into, static_cast<size_t>(want));
    if (r > 0) return static_cast<int>(r);
    return r < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;  // end of file: gone
  };
  return TimedRead(buffer, n, timeouts, ahead, lost, wait, readOnce, SleepUntil);
}

// Longest a write waits for the device to take more bytes. A frame is a few
// bytes, so a device that takes none for this long is gone or stuck.
constexpr int kWriteStallMs = 1000;

// Writes all bytes with `writeOnce(from, count)` (write or send), looping on
// partial writes and EAGAIN; the number written, *error when it stopped
// short (ETIMEDOUT for a device that takes nothing).
template <class WriteOnce>
int WriteAll(int fd, const uint8_t* bytes, int n, int* error, WriteOnce writeOnce) {
  int written = 0;
  while (written < n) {
    ssize_t r = writeOnce(bytes + written, static_cast<size_t>(n - written));
    if (r > 0) {
      written += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      short revents =
          WaitUntil(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(kWriteStallMs));
      if (revents & POLLOUT) continue;
      if (error) *error = revents == 0 ? ETIMEDOUT : EIO;
      break;
    }
    if (error) *error = r < 0 ? errno : EIO;
    break;
  }
  return written;
}

}  // namespace corvane::serial::posix
