// The module's values, one row each: how the line reads and writes it, its
// range and what an acknowledged write leaves in the image. The Modbus map
// and the poll are derived from these rows, and so is any other front end.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "corvane/line.h"
#include "model/Slots.h"

namespace corvane::gateway {

// What an acknowledged write leaves in the image.
enum class Effect {
  kStore,       // the value written
  kStoreOnOff,  // 0 or 1 as written; a strobe pulse (2) leaves the state as it was
  kNothing,     // a trigger: nothing to keep
  kReread,      // the module reset itself: read every value again
  kRenumber,    // the module answers at the value from now on
};

// When the poll reads a value.
enum class Refresh {
  kEveryPoll,
  kWhenFound,  // constant: read when the module is (re)found
  kNever,      // write-only
};

// Whether a write may be confirmed by reading the value back.
enum class ReadBack { kYes, kNo };

// Who may write a value.
enum class Access { kEveryone, kMaintenance };

struct Value {
  const char* name;  // as a front end names it ("intensity", "trigger_delay_us")
  int slot;          // image slot of the first channel or field; kNoSlot for a trigger
  int count;         // channels (4), fields of a record, or 1
  int min, max;      // a write's range
  Refresh refresh;
  // One read exchange: per channel (count of them) or the whole value.
  int (*readChannel)(corvane_line* line, int module, int channel, int* value);
  int (*readWhole)(corvane_line* line, int module, int* values);
  // One write exchange for one channel; nullptr: read-only.
  int (*write)(corvane_line* line, int module, int channel, int value);
  // Every channel in one exchange (nullptr: none); `allSame`: only when
  // every value is the same.
  int (*writeAll)(corvane_line* line, int module, const int* values);
  bool allSame;
  Effect effect;
  ReadBack readBack;
  Access access;
  bool zeroSendsNothing;  // a trigger: writing 0 is acknowledged, nothing sent

  // Whether one value per channel, every channel's, goes out as one
  // all-channel exchange.
  bool WritesAsOne(std::span<const int> perChannel) const {
    return writeAll && (!allSame || std::all_of(perChannel.begin(), perChannel.end(),
                                                [&](int v) { return v == perChannel.front(); }));
  }
};

// Every value of a module.
std::span<const Value> Values();
// The row called `name`, nullptr when none is.
const Value* FindValue(const char* name);

// One exchange's worth of a client's write, resolved by a front end: the
// value, its first channel, and one value per channel (several: the value's
// writeAll).
struct LineWrite {
  const Value* value;
  int channel;
  int count;
  std::array<int, 4> values;
  // The image's slot of the first channel.
  int slot() const { return value->slot + channel; }
  // Whether the module can be asked for this value afterwards.
  bool CanReadBack() const {
    return value->readBack == ReadBack::kYes &&
           !(value->effect == Effect::kStoreOnOff && values[0] > 1);
  }
};

}  // namespace corvane::gateway
