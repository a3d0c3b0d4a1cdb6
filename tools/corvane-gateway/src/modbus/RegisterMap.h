// The Modbus face of a module: which value each address holds. One row per
// register group; the unit ID is the module ID.
#pragma once

#include <span>

#include "model/Values.h"

namespace corvane::gateway {

enum class Table { kCoils, kHolding, kInput };

// Whether a request for every address of a group writes them in one
// exchange (the value's writeAll) or one exchange per address.
enum class GroupWrite { kOneExchange, kPerAddress };

struct Register {
  Table table;
  int first;  // address of CH0 (or of the only one)
  const Value* value;
  int max;    // the value's own, or narrower (a coil is 0 or 1)
  GroupWrite group;
  bool writable() const { return value->write != nullptr && table != Table::kInput; }
  int count() const { return value->count; }
};

// The row holding `address` of `table`, nullptr for an address outside the map.
const Register* FindRegister(Table table, int address);

// Every address of first..first+count-1 is in the map.
bool MapCovers(Table table, int first, int count);

// The highest address of `table`, plus one.
int TableSpan(Table table);

}  // namespace corvane::gateway
