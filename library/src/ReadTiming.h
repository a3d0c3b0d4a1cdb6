// How long the reply reads wait: the port's read timeouts and the retry
// schedules of the normal and the fast read.
#pragma once

#include "Transport.h"

namespace corvane {

struct ReadSchedule {
  int startTries;
  int startSleepMs;
  int bodyTries;
  int bodySleepMs;
};

struct ReadTiming {
  serial::CommTimeouts timeouts;
  ReadSchedule normal;
  ReadSchedule fast;
};

// Read interval 100 ms, total 1 ms per byte + 100 ms, no write timeout; the
// normal read tries 10 times for "$" and 5 times for the body, the fast read
// (the scan) once and twice.
inline constexpr ReadTiming kPortReadTiming{
    {100, 1, 100, 0, 0},
    {10, 10, 5, 5},
    {1, 5, 2, 1},
};

}  // namespace corvane
