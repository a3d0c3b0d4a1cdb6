// The Modbus face of a module: every address, what it reads from the image
// and what a write sends. One row per register group; the unit ID is the
// module ID.
#pragma once

#include "corvane/line.h"
#include "map/Slots.h"

namespace corvane::gateway {

enum class Table { kCoils, kHolding, kInput };

// What an acknowledged write leaves in the image.
enum class Effect {
  kStore,     // the value written
  kStoreOnOff,  // 0 or 1 as written; a strobe pulse (2) leaves the state as it was
  kNothing,
  kReread,    // the module reset itself: read every value again
  kRenumber,  // the module answers at the value from now on
};

struct Register {
  Table table;
  int first;  // address of CH0 (or of the only one)
  int count;
  int slot;   // image slot of `first`, kNoSlot for a write-only trigger
  // Writes: nullptr for a read-only group; the channel is address - first.
  int (*write)(corvane_line* line, int module, int channel, int value);
  int min, max;
  // The whole group in one request: one command (nullptr: one per address).
  // `allEqual`: only when every value is the same.
  int (*writeAll)(corvane_line* line, int module, const int values[4]);
  bool allEqual;
  Effect effect;
  bool maintenance;  // only with --allow-maintenance
  bool zeroSendsNothing;  // a trigger: writing 0 is acknowledged, nothing sent
};

// The row holding `address` of `table`, nullptr for an address outside the map.
const Register* FindRegister(Table table, int address);

// Every address of first..first+count-1 is in the map.
bool MapCovers(Table table, int first, int count);

}  // namespace corvane::gateway
