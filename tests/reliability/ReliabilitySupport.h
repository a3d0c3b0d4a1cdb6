// Pieces shared by the reliability tests: a simulated line at port 3 in a
// fresh folder, clocks for wall and CPU time, and the process's descriptors
// and resident memory.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "CorvaneApp.h"
#include "LineFacts.h"
#include "ReadTiming.h"
#include "TempDir.h"
#include "sim/PtyLine.h"

namespace corvane::reliability {

using corvane::sim::PtyLine;
using corvane::sim::PtyLineConfig;
using corvane::test::TempDir;
using std::chrono::milliseconds;
constexpr int kPort = 3;

// The port's schedule with every wait cut to half: the same tries and the
// same paths, so that a long run of failures stays cheap, and still 50 ms
// for a reply to start, so a busy machine does not make a valid reply late.
inline constexpr ReadTiming kHalfTiming{
    {50, 1, 50, 0, 0},
    {kPortReadTiming.normal.startTries, 5, kPortReadTiming.normal.bodyTries, 2},
    {kPortReadTiming.fast.startTries, 2, kPortReadTiming.fast.bodyTries, 1},
};

// How long a reply read on a line that stays silent takes: every start-byte
// try a full one-byte read, with its sleeps.
inline milliseconds SilentReadTime(const ReadTiming& t, const ReadSchedule& s) {
  const int oneByteRead = static_cast<int>(t.timeouts.readTotalMultiplier + t.timeouts.readTotalConstant);
  return milliseconds((s.startTries + 1) * oneByteRead + s.startTries * s.startSleepMs);
}

// The most one exchange may take: the silent read with room for the wake-ups
// of a busy machine (about 1.36 s for the port's normal read).
inline milliseconds ExchangeBound(const ReadTiming& t, const ReadSchedule& s) {
  milliseconds silent = SilentReadTime(t, s);
  return silent + silent / 10 + milliseconds(30);
}

inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU time of the calling thread: the simulator's thread is not counted.
inline double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline int OpenDescriptors() {
  int count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++count;
    ::closedir(d);
    --count;  // the directory's own
  }
  return count;
}

inline long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;  // its quarantine makes RSS grow by design
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A line of simulated modules linked where the library finds port kPort, and
// the library's state object pointed at it.
class SimulatedLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANE_PORT_DIR", dir.path().c_str(), 1); }
  void TearDown() override {
    app.KQ_MVD_Light_Disconnect();
    line.reset();
    ::unsetenv("CORVANE_PORT_DIR");
  }
  void StartLine(PtyLineConfig config) {
    config.link = DevicePath(kPort);
    config.logLimit = 100000;
    line = std::make_unique<PtyLine>(std::move(config));
    ASSERT_TRUE(line->Start()) << line->Error();
  }
  void Connect() { ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(kPort), 1); }

  TempDir dir;
  std::unique_ptr<PtyLine> line;
  CCorvaneApp app;
};

}  // namespace corvane::reliability
