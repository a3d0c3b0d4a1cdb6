// The exports called from several threads at once, as an application with a
// trigger thread, a recipe loader and a window does: every call must run
// whole before the next starts, so each thread reads back what it wrote.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Corvane.h"
#include "ReliabilitySupport.h"

namespace corvane::reliability {
namespace {

constexpr int kId = 10;
constexpr int kRounds = 1000;

// The exports work on the process's one state object, not on a test's own.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANE_PORT_DIR", dir.path().c_str(), 1);
    line = std::make_unique<PtyLine>(
        PtyLineConfig{.link = DevicePath(kPort), .modules = {kId}});
    ASSERT_TRUE(line->Start()) << line->Error();
    ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(kPort), 1);
  }
  void TearDown() override {
    KQ_MVD_Light_Disconnect();
    line.reset();
    ::unsetenv("CORVANE_PORT_DIR");
  }
  TempDir dir;
  std::unique_ptr<PtyLine> line;
};

// Each thread owns one channel and writes a value of its own each round;
// a thread that reads another channel's value, or a failure, is a fault.
// A fifth thread saves the parameter file and pings meanwhile: exports that
// run other commands inside them take the same lock.
TEST_F(Threads, EachThreadReadsBackWhatItWrote) {
  std::atomic<int> faults{0};
  std::vector<std::string> firstFaults(4);
  std::vector<std::thread> threads;
  for (int channel = 0; channel < 4; ++channel) {
    threads.emplace_back([&, channel] {
      for (int round = 0; round < kRounds; ++round) {
        const int intensity = (channel * 60 + round) % 256;
        const int delay = channel * 10000 + round;
        int gotIntensity = -1, gotDelay = -1;
        bool ok = KQ_MVD_Light_Set_Intensity(kId, channel, intensity) == 1 &&
                  KQ_MVD_Light_Get_Intensity(kId, channel, &gotIntensity) == 1 &&
                  KQ_MVD_Light_Set_TriggerDelay(kId, channel, delay) == 1 &&
                  KQ_MVD_Light_Get_TriggerDelay(kId, channel, &gotDelay) == 1 &&
                  gotIntensity == intensity && gotDelay == delay;
        if (!ok && faults++ < 4) {
          firstFaults[channel] = "channel " + std::to_string(channel) + " round " +
                                 std::to_string(round) + ": intensity " +
                                 std::to_string(gotIntensity) + " for " + std::to_string(intensity) +
                                 ", delay " + std::to_string(gotDelay) + " for " +
                                 std::to_string(delay);
        }
      }
    });
  }
  std::atomic<bool> done{false};
  std::atomic<int> backgroundFailures{0};
  std::thread background([&] {
    const std::string file = dir.Path("Option.ini");
    while (!done) {
      if (KQ_MVD_SaveLightParam(kId, file.c_str()) != 1) ++backgroundFailures;
      if (KQ_MVD_Slave_ConnectSts() != 1) ++backgroundFailures;
    }
  });
  for (std::thread& t : threads) t.join();
  done = true;
  background.join();

  std::string report;
  for (const std::string& f : firstFaults) report += f.empty() ? "" : f + "\n";
  EXPECT_EQ(faults, 0) << report;
  EXPECT_EQ(backgroundFailures, 0);
}

}  // namespace
}  // namespace corvane::reliability
