/*
 * Ties Modbus addresses to the gateway's values by name. The table is built on first use and then
 * shared by the lookups, which scan it from the start. TableSpan gives the size an array needs to
 * be indexed directly by address.
 */
#include "modbus/RegisterMap.h"

#include <algorithm>
#include <vector>

namespace corvane::gateway {

namespace {

using enum Table;
using enum GroupWrite;

const std::vector<Register>& Map() {
  // Initialisation of a local static runs once even when several client threads arrive together;
  // afterwards the table is just read.
  static const std::vector<Register> map = [] {
    struct Row {
      Table table;
      int first;
      const char* value;
      int max;  // -1: the value's own
      GroupWrite group;
    };
    // A strobe pulse (2) is a holding-register write only.
    const Row rows[] = {
        {kHolding, 0, "intensity", -1, kOneExchange},
        {kHolding, 10, "current_ma", -1, kOneExchange},
        {kHolding, 20, "trigger_delay_us", -1, kPerAddress},
        {kHolding, 30, "strobe_duration_us", -1, kPerAddress},
        {kHolding, 40, "mode", -1, kPerAddress},
        {kHolding, 50, "switch", -1, kPerAddress},
        {kHolding, 200, "module_id", -1, kPerAddress},
        {kHolding, 201, "line_speed", -1, kPerAddress},
        {kCoils, 0, "switch", 1, kOneExchange},
        {kCoils, 100, "save_to_flash", -1, kPerAddress},
        {kCoils, 101, "initialise", -1, kPerAddress},
        {kInput, 0, "manufacturing", -1, kPerAddress},
        {kInput, 10, "versions", -1, kPerAddress},
        {kInput, 20, "line_speed", -1, kPerAddress},
        {kInput, 21, "comm_mode", -1, kPerAddress},
    };
    std::vector<Register> built;
    for (const Row& row : rows) {
      // The name has to be one FindValue resolves, since the pointer is dereferenced here and
      // later by count().
      const Value* value = FindValue(row.value);
      // A maximum of -1 takes the value's own limit; the switch coils set 1 instead, which keeps 2
      // out of the coil table.
      built.push_back({row.table, row.first, value, row.max < 0 ? value->max : row.max, row.group});
    }
    return built;
  }();
  return map;
}

}  // namespace

const Register* FindRegister(Table table, int address) {
  for (const Register& row : Map())
    if (row.table == table && address >= row.first && address < row.first + row.count()) return &row;
  return nullptr;
}

bool MapCovers(Table table, int first, int count) {
  for (int address = first; address < first + count; ++address)
    if (!FindRegister(table, address)) return false;
  return true;
}

// Gaps count too: a one-address row at 101 makes the span 102, however few addresses lie below it.
int TableSpan(Table table) {
  int span = 0;
  for (const Register& row : Map())
    if (row.table == table) span = std::max(span, row.first + row.count());
  return span;
}

}  // namespace corvane::gateway
