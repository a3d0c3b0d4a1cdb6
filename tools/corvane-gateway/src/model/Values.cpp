/*
 * Adapts the line library's calls to the function signatures a row holds, and lists every module
 * value as one constant row. The read wrappers unpack a mask or a record into consecutive ints, in
 * the order of the image's slots; the write wrappers drop the arguments their exchange has no use
 * for. Callers reach the rows through the whole table or by name, then call through the row's
 * pointers, where nullptr means that there is no such exchange. Nothing here keeps state between
 * calls, and the library's status is handed back unchanged.
 */
#include "model/Values.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace corvane::gateway {

namespace {

// One exchange returns all four switches as a mask with channel 0 in the lowest bit: mask 5
// becomes 1, 0, 1, 0. `values` needs room for four and is filled whatever the status, so check the
// status before using it.
int GetSwitches(corvane_line* line, int module, int* values) {
  int mask = 0;
  int status = corvane_get_switches(line, module, &mask);
  for (int channel = 0; channel < 4; ++channel) values[channel] = (mask >> channel) & 1;
  return status;
}

// Fills seven ints even when the read fails; only the status tells whether they mean anything.
int GetManufacturing(corvane_line* line, int module, int* values) {
  corvane_manufacturing info{};
  int status = corvane_get_manufacturing(line, module, &info);
  // This order is the slot order from kManufacturing on. Seven fields from slot 24 end at 30, just
  // before kVersions at 31, so another field needs the row's count and the later slots changed
  // too.
  const int fields[] = {info.board_number, info.board_version, info.board_revision, info.year,
                        info.month,        info.day,           info.batch_number};
  std::copy(std::begin(fields), std::end(fields), values);
  return status;
}

// Three ints for slots 31 to 33; kLineSpeed follows at 34. As above, they are written whatever the
// status.
int GetVersions(corvane_line* line, int module, int* values) {
  corvane_versions versions{};
  int status = corvane_get_versions(line, module, &versions);
  values[0] = versions.software_version;
  values[1] = versions.software_revision;
  values[2] = versions.pld_version;
  return status;
}

// `values` holds one intensity per channel, channel 0 first; they may differ, so the row leaves
// `allSame` false.
int SetAllIntensity(corvane_line* line, int module, const int* values) {
  return corvane_set_all_intensity(line, module, values);
}
int SetAllCurrent(corvane_line* line, int module, const int* values) {
  return corvane_set_all_current(line, module, values);
}
// Sends only values[0], which then applies to every channel. That is right only when all four are
// equal, which the row's `allSame` makes WritesAsOne check: 1, 1, 1, 1 goes out as one exchange,
// 1, 0, 1, 1 does not.
int SetAllSwitches(corvane_line* line, int module, const int* values) {
  return corvane_set_all_switches(line, module, values[0]);
}
// Ignores the value, so a 0 would save as well: the caller has to honour the row's
// zeroSendsNothing before calling.
int SaveToFlash(corvane_line* line, int module, int, int) { return corvane_save_to_flash(line, module); }
int InitModule(corvane_line* line, int module, int, int) { return corvane_init_module(line, module); }
// Writing the ID the module already has succeeds without an exchange: for module 5, a 5 returns
// CORVANE_OK at once and a 6 goes to the line.
int SetModuleId(corvane_line* line, int module, int, int id) {
  return id == module ? CORVANE_OK : corvane_set_module_id(line, module, id);
}
int SetLineSpeed(corvane_line* line, int module, int, int code) {
  return corvane_set_line_speed(line, module, code);
}

using enum Effect;
using enum Refresh;
using enum ReadBack;
using enum Access;

// The line speed is not read back: the module listens at the new speed, the
// line keeps its own. Triggers have nothing to read.
// clang-format off
const Value kValues[] = {
//  name                  slot             n  min  max    refresh      readChannel                  readWhole         write                        writeAll         same   effect       readBack access        zero
  {"intensity",           kIntensity,      4, 0, CORVANE_MAX_INTENSITY, kEveryPoll, corvane_get_intensity,       nullptr,          corvane_set_intensity,       SetAllIntensity, false, kStore,      kYes, kEveryone,    false},
  {"current_ma",          kCurrent,        4, 0, CORVANE_MAX_WORD, kEveryPoll,  corvane_get_current,         nullptr,          corvane_set_current,         SetAllCurrent,   false, kStore,      kYes, kEveryone,    false},
  {"trigger_delay_us",    kTriggerDelay,   4, 0, CORVANE_MAX_WORD, kEveryPoll,  corvane_get_trigger_delay,   nullptr,          corvane_set_trigger_delay,   nullptr,         false, kStore,      kYes, kEveryone,    false},
  {"strobe_duration_us",  kStrobeDuration, 4, 0, CORVANE_MAX_WORD, kEveryPoll,  corvane_get_strobe_duration, nullptr,          corvane_set_strobe_duration, nullptr,         false, kStore,      kYes, kEveryone,    false},
  {"mode",                kMode,           4, 0, CORVANE_MAX_MODE, kEveryPoll,  corvane_get_mode,            nullptr,          corvane_set_mode,            nullptr,         false, kStore,      kYes, kEveryone,    false},
  {"switch",              kSwitch,         4, 0, 2,      kEveryPoll,  nullptr,                     GetSwitches,      corvane_set_switch,          SetAllSwitches,  true,  kStoreOnOff, kYes, kEveryone,    false},
  {"line_speed",          kLineSpeed,      1, 0, 3,      kEveryPoll,  nullptr,                     corvane_get_line_speed, SetLineSpeed,          nullptr,         false, kStore,      kNo,  kMaintenance, false},
  {"comm_mode",           kCommMode,       1, 0, 1,      kEveryPoll,  nullptr,                     corvane_get_comm_mode, nullptr,                nullptr,         false, kNothing,    kNo,  kEveryone,    false},
  {"module_id",           kModuleId,       1, CORVANE_FIRST_MODULE_ID, CORVANE_LAST_MODULE_ID, kNever, nullptr,                     nullptr,          SetModuleId,                 nullptr,         false, kRenumber,   kNo,  kMaintenance, false},
  {"manufacturing",       kManufacturing,  7, 0, 0,      kWhenFound,  nullptr,                     GetManufacturing, nullptr,                     nullptr,         false, kNothing,    kNo,  kEveryone,    false},
  {"versions",            kVersions,       3, 0, 0,      kWhenFound,  nullptr,                     GetVersions,      nullptr,                     nullptr,         false, kNothing,    kNo,  kEveryone,    false},
  {"save_to_flash",       kNoSlot,         1, 0, 1,      kNever,      nullptr,                     nullptr,          SaveToFlash,                 nullptr,         false, kNothing,    kNo,  kMaintenance, true},
  {"initialise",          kNoSlot,         1, 0, 1,      kNever,      nullptr,                     nullptr,          InitModule,                  nullptr,         false, kReread,     kNo,  kMaintenance, true},
};
// clang-format on

}  // namespace

// The view is onto a static table, so it and pointers to its rows stay valid while the program
// runs.
std::span<const Value> Values() { return kValues; }

// A linear scan with an exact, case-sensitive comparison; `name` must not be null. The row
// returned may be kept, as LineWrite does.
const Value* FindValue(const char* name) {
  for (const Value& value : kValues)
    if (std::strcmp(value.name, name) == 0) return &value;
  return nullptr;
}

}  // namespace corvane::gateway
