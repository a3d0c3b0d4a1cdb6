// What a line's modules hold, as last read or written: reads are answered
// from here at once, without waiting for the line.
#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "map/Slots.h"

namespace corvane::gateway {

class Image {
 public:
  enum class Answer {
    kOk,
    kLineLost,      // the line is gone (or not refilled since it came back)
    kNotAnswering,  // no such module, it stopped answering, or a value never read
  };

  // Copies the module's `slots` to `out` (0 for kNoSlot), all as of one
  // moment.
  Answer Read(int module, const std::vector<int>& slots, std::vector<int>& out) const;

  void Add(int module);  // served from now on, its values not read yet
  bool Has(int module) const;
  std::vector<int> Modules() const;
  void Store(int module, int slot, const int* values, int count);
  void SetAnswering(int module, bool answering);
  bool Answering(int module) const;
  // The first slot of slot..slot+count-1 that was never read, or -1.
  int Unknown(int module, int slot, int count) const;
  // The module answers at `to` now, with its values.
  void Renumber(int from, int to);

  // true when it changed.
  bool SetLost(bool lost);
  bool Lost() const;

 private:
  struct Module {
    bool present = false;
    bool answering = false;
    std::array<int, kSlotCount> values{};  // -1: not read yet
  };
  static bool Valid(int module) { return module >= 1 && module <= 31; }

  mutable std::mutex mutex_;
  bool lost_ = false;
  std::array<Module, 32> modules_{};  // by module ID
};

}  // namespace corvane::gateway
