// What a line's modules hold, as last read or written: reads are answered
// from here at once, without waiting for the line.
#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <vector>

#include "corvane/facts.hpp"
#include "model/Slots.h"

namespace corvane::gateway {

class Image {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Answer {
    kOk,
    kLineLost,      // the line is gone, or not served yet (or not refilled since it came back)
    kNotAnswering,  // no such module, silent for `silentAfter`, or a value never read
  };

  // Starts lost: nothing is served before the line has been read.
  explicit Image(Clock::duration silentAfter) : silentAfter_(silentAfter) {}

  // Copies the module's `slots` to `out` (0 for kNoSlot), all as of one
  // moment.
  Answer Read(int module, const std::vector<int>& slots, std::vector<int>& out) const;

  void Add(int module);  // served from now on, its values not read yet
  bool Has(int module) const;
  std::vector<int> Modules() const;
  void Store(int module, int slot, const int* values, int count);
  // Whether the module answers, and when it last did: its values are
  // served until it has not answered for `silentAfter`.
  void SetAnswering(int module, bool answering);
  bool Answering(int module) const;
  void Heard(int module);
  // The first slot of slot..slot+count-1 that was never read, or -1.
  int Unknown(int module, int slot, int count) const;
  // The module answers at `to` now, with its values.
  void Renumber(int from, int to);

  // One module as a whole, as of one moment: what a front end shows.
  struct Snapshot {
    bool present = false;
    bool answering = false;
    Clock::time_point heard{};
    std::array<int, kSlotCount> values{};  // -1: not read yet
  };
  Snapshot Take(int module) const;

  // true when it changed.
  bool SetLost(bool lost);
  bool Lost() const;

 private:
  using Module = Snapshot;
  static bool Valid(int module) { return corvane::is_module_id(module); }

  Clock::duration silentAfter_;
  mutable std::mutex mutex_;
  bool lost_ = true;
  std::array<Module, CORVANE_LAST_MODULE_ID + 1> modules_{};  // by module ID
};

}  // namespace corvane::gateway
