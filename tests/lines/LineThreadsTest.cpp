// Eight threads on two simulated lines, four on each, every thread the only
// user of one module and channel: it writes values no other thread writes
// and reads them back between the other threads' commands, so a reply taken
// by the wrong call shows as a wrong value or a failure. Both lines carry the
// same module IDs, so a reply that crossed lines would pass the ID check and
// only its value could give it away. Under the simulators' faults a call may
// fail, but a success must still carry a value the thread may see.
#include <algorithm>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "LineSupport.h"

namespace corvane::lines {
namespace {

const std::vector<int> kModules = {3, 10, 17, 31};  // on each line
constexpr int kLines = 2;
constexpr int kThreads = 8;

// A channel setting with its set and get on a line; a value the thread
// writes is `Value(thread, k)` for the k-th write.
struct Setting {
  const char* name;
  int (*set)(corvane_line*, int, int, int);
  int (*get)(corvane_line*, int, int, int*);
  int (*value)(int thread, int k);
};

// The switch as a per-channel setting: 1 when the mask has this channel
// alone, 0 when it is empty; another mask is a value no thread writes.
int GetSwitch(corvane_line* line, int module, int channel, int* state) {
  int mask = -1;
  int status = corvane_get_switches(line, module, &mask);
  if (status == CORVANE_OK) *state = mask == 0 ? 0 : mask == 1 << channel ? 1 : 1000 + mask;
  return status;
}

// Values differ between the eight threads at every k where the range allows.
const Setting kSettings[] = {
    {"intensity", corvane_set_intensity, corvane_get_intensity,
     [](int t, int k) { return (k * kThreads + t) % 256; }},
    {"trigger delay", corvane_set_trigger_delay, corvane_get_trigger_delay,
     [](int t, int k) { return t * 8192 + k % 8192; }},
    {"current", corvane_set_current, corvane_get_current,
     [](int t, int k) { return t * 8192 + (k * 7 + 1) % 8192; }},
    {"mode", corvane_set_mode, corvane_get_mode, [](int t, int k) { return (t + k) % 5; }},
    {"switch", corvane_set_switch, GetSwitch, [](int, int k) { return k % 2; }},
};
constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];

// What the module may hold for one setting: one value after a write that
// succeeded or a read; after a failed write also the value written, which
// the module may have taken before its reply went wrong.
struct Known {
  std::set<int> values;
  void Wrote(int value, bool ok) {
    if (ok) values.clear();
    values.insert(value);
  }
  std::string Text() const {
    std::string text;
    for (int v : values) text += (text.empty() ? "" : " or ") + std::to_string(v);
    return text;
  }
};

int SimValue(const ModuleState& m, int setting, int channel) {
  const ChannelState& c = m.channels[channel];
  switch (setting) {
    case 0: return c.intensity;
    case 1: return c.triggerDelay;
    case 2: return c.current;
    case 3: return c.mode;
    default: return c.switchState;
  }
}

struct Worker {
  int thread;  // 0..7
  corvane_line* line;
  PtyLine* sim;
  int module, channel;
  Known known[kSettingCount]{};
  int calls = 0, failures = 0, wrong = 0;
  std::vector<std::string> faults{};  // the first few wrong results

  void Wrong(const std::string& what) {
    ++wrong;
    if (faults.size() < 5)
      faults.push_back("thread " + std::to_string(thread) + " (module " + std::to_string(module) +
                       ", CH" + std::to_string(channel) + "): " + what);
  }

  void Run(int rounds, int scanEvery) {
    std::mt19937 rng(1000 + thread);
    int writes[kSettingCount] = {};
    for (int round = 0; round < rounds; ++round) {
      ++calls;
      // The first thread of each line scans now and then.
      if (scanEvery > 0 && thread % kModules.size() == 0 && round % scanEvery == scanEvery / 2) {
        Scan();
        continue;
      }
      const int pick = static_cast<int>(rng() % (2 * kSettingCount + 1));
      if (pick == 2 * kSettingCount) {
        failures += corvane_ping(line, module) != CORVANE_OK;
        continue;
      }
      const int s = pick / 2;
      const Setting& setting = kSettings[s];
      if (pick % 2 == 0) {
        const int value = setting.value(thread, writes[s]++);
        const int status = setting.set(line, module, channel, value);
        failures += status != CORVANE_OK;
        known[s].Wrote(value, status == CORVANE_OK);
      } else {
        int value = -1;
        const int status = setting.get(line, module, channel, &value);
        if (status != CORVANE_OK) {
          ++failures;
          if (value != -1) Wrong(std::string(setting.name) + ": output written on failure");
          continue;
        }
        if (!known[s].values.count(value))
          Wrong(std::string(setting.name) + " read " + std::to_string(value) + ", may be " +
                known[s].Text());
        known[s].values = {value};
      }
    }
  }

  void Scan() {
    int ids[31], count = -1;
    const int status = corvane_scan(line, ids, &count);
    if (status != CORVANE_OK) {
      ++failures;
      return;
    }
    // Under faults a module may be missed; one that is not there never shows.
    const std::vector<int> found(ids, ids + count);
    if (!std::includes(kModules.begin(), kModules.end(), found.begin(), found.end()) ||
        !std::is_sorted(found.begin(), found.end()))
      Wrong("scan found " + std::to_string(count) + " modules, not a part of the line's");
    else if (found != kModules)
      ++failures;
  }

  // After the run: the module holds a value the thread may expect.
  void CheckModule() {
    std::optional<ModuleState> m = sim->Module(module);
    ASSERT_TRUE(m) << "module " << module;
    for (int s = 0; s < kSettingCount; ++s) {
      int held = SimValue(*m, s, channel);
      if (!known[s].values.count(held))
        Wrong(std::string(kSettings[s].name) + ": the module holds " + std::to_string(held) +
              ", may be " + known[s].Text());
    }
  }
};

class LineThreads : public ::testing::Test {
 protected:
  // Starts both lines, then runs the eight threads; returns the calls
  // that failed (each a call that was no success).
  int RunThreads(const sim::Faults& faults, const ReadTiming& timing, int rounds, int scanEvery) {
    for (int l = 0; l < kLines; ++l) {
      sim::Faults seeded = faults;
      seeded.seed = faults.seed + l;
      EXPECT_TRUE(lines[l].Start(dir.Path("line" + std::to_string(l)),
                                 {.modules = kModules, .faults = seeded}, timing));
      if (!lines[l].line) return -1;
    }
    std::vector<Worker> workers;
    for (int t = 0; t < kThreads; ++t) {
      SimulatedLine& l = lines[t / kModules.size()];
      const int module = kModules[t % kModules.size()];
      const int channel = t % 4;
      Worker w{.thread = t, .line = l.line, .sim = l.sim.get(), .module = module, .channel = channel};
      const ModuleState m = *l.sim->Module(module);
      for (int s = 0; s < kSettingCount; ++s) w.known[s].values = {SimValue(m, s, channel)};
      workers.push_back(std::move(w));
    }
    std::vector<std::thread> threads;
    for (Worker& w : workers) threads.emplace_back([&w, rounds, scanEvery] { w.Run(rounds, scanEvery); });
    for (std::thread& t : threads) t.join();

    int calls = 0, failures = 0, wrong = 0;
    std::string report;
    for (Worker& w : workers) {
      w.CheckModule();
      calls += w.calls;
      failures += w.failures;
      wrong += w.wrong;
      for (const std::string& f : w.faults) report += f + "\n";
    }
    std::cout << calls << " calls, " << failures << " failed, " << wrong << " wrong\n";
    EXPECT_EQ(wrong, 0) << report;
    return failures;
  }

  TempDir dir;
  SimulatedLine lines[kLines];
};

TEST_F(LineThreads, EveryReplyGoesToItsCall) {
  // Nothing waits here unless a reply went astray, so the normal read keeps
  // the port's tries; a scan's fast read waits for each of the 27 absent
  // IDs: one scan a line, with room for a busy machine.
  ReadTiming timing = kShortTiming;
  timing.normal = kPortReadTiming.normal;
  timing.fast.startTries = 2;
  EXPECT_EQ(RunThreads({}, timing, 600, 600), 0);
}

TEST_F(LineThreads, UnderFaultsEverySuccessCarriesTheRightValue) {
  const sim::Faults faults{.drop = 0.01, .corrupt = 0.02, .shortReply = 0.01, .noise = 0.05,
                           .wrongId = 0.02, .seed = 7};
  int failures = RunThreads(faults, kShortTiming, 300, 150);
  // The faults were on the wire: some calls failed, and most did not.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, kThreads * 300 / 4);
}

}  // namespace
}  // namespace corvane::lines
