// The read timeouts of a serial port (CommTimeouts) on a handle that can
// only say when it is readable: a POSIX terminal or socket, a Windows socket.
// Both transports use this one loop, so the timing is the same everywhere.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "Transport.h"

namespace corvane::serial {

// What one step of waiting and reading found.
enum class Readiness { Readable, TimedOut, Gone };

// `wait(deadline)` waits until the handle is readable or the deadline
// passes (a deadline in the past still takes one look); `readOnce(buffer,
// n)` reads what is there: the count, 0 to look again (EAGAIN, EINTR), -1
// when the handle has gone (error, hang-up, end of stream). `sleepUntil`
// waits out a deadline.
template <class Wait, class ReadOnce, class SleepUntil>
int TimedRead(uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead, bool* lost,
              Wait wait, ReadOnce readOnce, SleepUntil sleepUntil) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  if (n <= 0) return 0;
  int got = ahead ? TakeAhead(*ahead, buffer, n) : 0;
  if (got == n) return got;

  // One read of what the handle has: into the read-ahead when the caller
  // wants less than it holds (it is empty whenever this runs), else
  // straight into the caller's buffer.
  auto readSome = [&](uint8_t* into, int want) -> int {
    if (!ahead || want >= static_cast<int>(sizeof ahead->bytes)) return readOnce(into, want);
    int r = readOnce(ahead->bytes, static_cast<int>(sizeof ahead->bytes));
    if (r <= 0) return r;
    ahead->begin = 0;
    ahead->end = r;
    return TakeAhead(*ahead, into, want);
  };

  const auto start = Clock::now();
  const auto totalDeadline =
      start + milliseconds(static_cast<int64_t>(n) * timeouts.readTotalMultiplier +
                           timeouts.readTotalConstant);
  Clock::time_point lastByte = start;
  while (got < n) {
    auto deadline = totalDeadline;
    // "More than interval ms between two bytes": give up one millisecond
    // past the interval.
    if (got > 0) deadline = std::min(deadline, lastByte + milliseconds(timeouts.readInterval + 1));
    Readiness ready = wait(deadline);
    if (ready == Readiness::TimedOut) {
      if (Clock::now() >= deadline) break;
      continue;
    }
    if (ready == Readiness::Readable) {
      int r = readSome(buffer + got, n - got);
      if (r > 0) {
        got += r;
        lastByte = Clock::now();
        continue;
      }
      if (r == 0) continue;
    }
    // The handle has gone. Wait out the timeout instead of spinning on a
    // handle that is always ready.
    if (lost) *lost = true;
    sleepUntil(deadline);
    break;
  }
  return got;
}

}  // namespace corvane::serial
