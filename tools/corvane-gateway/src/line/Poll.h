// What the background poll reads next: a cycle of reads per period, one
// exchange each, derived from the module's values.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "line/Image.h"
#include "model/Values.h"

namespace corvane::gateway {

// One read exchange: a channel of a value, or all of it (channel -1).
struct ReadStep {
  int module;
  const Value* value;
  int channel;
  int slot() const { return value->slot + (channel < 0 ? 0 : channel); }
  int count() const { return channel < 0 ? value->count : 1; }
};

enum class Readings {
  kRefreshed,   // what every poll reads, and the constants never read
  kEverything,  // the constants too
};

// The reads of `module`, in the order of the values.
std::vector<ReadStep> ReadSteps(int module, const Image& image, Readings readings);

class Poll {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Poll(Clock::duration period) : period_(period) {}

  // The next read of this cycle, starting a cycle when the period has
  // passed; none when the cycle is done and the next not due.
  std::optional<ReadStep> Next(const Image& image, Clock::time_point now);
  // A module that did not answer is not tried again in this cycle.
  void Skip(int module);
  // The module's constants are read again in the next cycle (it came back,
  // and may have been reset).
  void ReadEverything(int module);
  // When the next cycle starts (now or past: one is under way or due).
  Clock::time_point NextCycle() const;

 private:
  Clock::duration period_;
  std::deque<ReadStep> cycle_;
  Clock::time_point nextCycle_{};
  std::array<bool, CORVANE_LAST_MODULE_ID + 1> everything_{};
};

}  // namespace corvane::gateway
