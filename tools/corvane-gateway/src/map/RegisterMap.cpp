/*
 * Describes in one constant table how Modbus addresses map to image slots and to the line commands
 * that write them. The small functions ahead of the table adapt commands to the signatures its
 * write columns need. FindRegister searches the table by address, and MapCovers builds on it to
 * check a whole range.
 */
#include "map/RegisterMap.h"

#include <iterator>

namespace corvane::gateway {

namespace {

// Sends values[0] and ignores the other three, so it is right just for four equal values; its row
// sets allEqual for that reason.
int SetAllSwitches(corvane_line* line, int module, const int values[4]) {
  return corvane_set_all_switches(line, module, values[0]);
}
// The channel and value are dropped: the command takes neither, and the row's zeroSendsNothing
// marks 0 as a write that sends nothing.
int SaveToFlash(corvane_line* line, int module, int, int) {
  return corvane_save_to_flash(line, module);
}
int InitModule(corvane_line* line, int module, int, int) {
  return corvane_init_module(line, module);
}
// Writing the ID the module already has reports success without any exchange on the line.
int SetModuleId(corvane_line* line, int module, int, int id) {
  return id == module ? CORVANE_OK : corvane_set_module_id(line, module, id);
}
int SetLineSpeed(corvane_line* line, int module, int, int code) {
  return corvane_set_line_speed(line, module, code);
}

using enum Table;
using enum Effect;

// clang-format off
const Register kMap[] = {
//  table     first n  slot              write                        min  max    writeAll                  equal effect    maint  zero
  {kHolding,    0, 4, kIntensity,       corvane_set_intensity,         0, 255,   corvane_set_all_intensity, false, kStore,    false, false},
  {kHolding,   10, 4, kCurrent,         corvane_set_current,           0, 65535, corvane_set_all_current,   false, kStore,    false, false},
  {kHolding,   20, 4, kTriggerDelay,    corvane_set_trigger_delay,     0, 65535, nullptr,                   false, kStore,    false, false},
  {kHolding,   30, 4, kStrobeDuration,  corvane_set_strobe_duration,   0, 65535, nullptr,                   false, kStore,    false, false},
  {kHolding,   40, 4, kMode,            corvane_set_mode,              0, 4,     nullptr,                   false, kStore,    false, false},
  {kHolding,   50, 4, kSwitch,          corvane_set_switch,            0, 2,     nullptr,                   false, kStoreOnOff, false, false},
  {kHolding,  200, 1, kModuleId,        SetModuleId,                   1, 31,    nullptr,                   false, kRenumber, true,  false},
  {kHolding,  201, 1, kLineSpeed,       SetLineSpeed,                  0, 3,     nullptr,                   false, kStore,    true,  false},
  {kCoils,      0, 4, kSwitch,          corvane_set_switch,            0, 1,     SetAllSwitches,            true,  kStore,    false, false},
  {kCoils,    100, 1, kNoSlot,          SaveToFlash,                   0, 1,     nullptr,                   false, kNothing,  true,  true},
  {kCoils,    101, 1, kNoSlot,          InitModule,                    0, 1,     nullptr,                   false, kReread,   true,  true},
  {kInput,      0, 7, kManufacturing,   nullptr,                       0, 0,     nullptr,                   false, kNothing,  false, false},
  {kInput,     10, 3, kVersions,        nullptr,                       0, 0,     nullptr,                   false, kNothing,  false, false},
  {kInput,     20, 1, kLineSpeed,       nullptr,                       0, 0,     nullptr,                   false, kNothing,  false, false},
  {kInput,     21, 1, kCommMode,        nullptr,                       0, 0,     nullptr,                   false, kNothing,  false, false},
};
// clang-format on

}  // namespace

// Rows cover first up to, but not including, first + count. Holding address 13 falls in the row at
// 10 with 4 addresses, while 14 falls in none and gives nullptr. The pointer refers to the
// constant table and stays valid.
const Register* FindRegister(Table table, int address) {
  for (const Register& row : kMap)
    if (row.table == table && address >= row.first && address < row.first + row.count) return &row;
  return nullptr;
}

// A range may run over adjoining rows: coils 100 and 101 are covered by two. Holding 0 to 4 is not
// covered, because 4 has no row. A count of 0 gives true, so callers check the count themselves.
bool MapCovers(Table table, int first, int count) {
  for (int address = first; address < first + count; ++address)
    if (!FindRegister(table, address)) return false;
  return true;
}

}  // namespace corvane::gateway
