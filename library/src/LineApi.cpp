// The C interface of corvane/line.h: each function's argument rule (refuse,
// never clamp), the line's lock, and its rows of the command table.
#include <cstring>
#include <new>
#include <string>

#include "ParamFile.h"
#include "LineFacts.h"
#include "RunCommand.h"
#include "corvane/line.h"

using namespace corvane;

namespace {

// Both bounds are inclusive, so a limit such as CORVANE_MAX_WORD is itself an accepted value.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }
bool IsWord(int value) { return InRange(value, 0, CORVANE_MAX_WORD); }
constexpr auto kFast = corvane_line::ReadSpeed::Fast;

// Reads exactly four elements, so the caller's array must hold that many. Null counts as out of
// range, which lets the setters below test pointer and values in one go, before the lock is taken
// and anything is sent.
bool AllInRange(const int* values, int high) {
  if (values == nullptr) return false;
  for (int k = 0; k < 4; ++k)
    if (!InRange(values[k], 0, high)) return false;
  return true;
}

// Runs a command under the line's lock; nothing thrown leaves the library.
template <class Call>
int Locked(corvane_line* line, Call call) noexcept {
  // This has to come before the lock, since the mutex is a member of the line.
  if (line == nullptr) return CORVANE_ERR_ARGUMENT;
  try {
    // Held until the call returns, so a command made of several frames is not interleaved with
    // another thread's frames on this line. The mutex is not recursive: a call passed in here must
    // use Ping, Read, Write or Send, as calling an exported function on the same line would lock
    // it twice.
    std::lock_guard<std::mutex> lock(line->mutex);
    return call(*line);
  } catch (...) {
    // The function is noexcept, so an exception that got past this point would end the process
    // instead of reaching the caller as a status.
    return CORVANE_ERR_IO;
  }
}

// A 16-bit setting of one channel, and its read.
int SetWord(corvane_line* line, int module, const Command& c, int channel, int value) {
  if (!IsModuleId(module) || !IsChannel(channel) || !IsWord(value)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    // The low byte goes first: a value of 1000 (0x03E8) is passed on as 0xE8, then 0x03.
    return Write(l, module, c, channel, LowByte(value), HighByte(value));
  });
}

int GetChannel(corvane_line* line, int module, const Command& c, int channel, int* value) {
  if (!IsModuleId(module) || !IsChannel(channel) || value == nullptr) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int { return Read(l, module, c, value, channel); });
}

int GetModule(corvane_line* line, int module, const Command& c, int* value) {
  if (!IsModuleId(module) || value == nullptr) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int { return Read(l, module, c, value); });
}

// Checks nothing itself, so callers must have passed the module and v through IsModuleId and
// AllInRange. The trailer is either empty or the status value that follows the four words.
// Capturing by reference is fine here because Locked runs the lambda before it returns.
int SetFourWords(corvane_line* line, int module, const Command& c, const int* v, auto... trailer) {
  return Locked(line, [&](corvane_line& l) -> int { return WriteFourWords(l, module, c, v, trailer...); });
}

struct StatusText {
  int status;
  const char* text;
};
// A status without a row here is reported as "unknown status", so a new code needs its row. The
// texts are string literals; the pointer handed out stays valid and must not be freed.
constexpr StatusText kStatusTexts[] = {
    {CORVANE_OK, "ok"},
    {CORVANE_ERR_ARGUMENT, "argument out of range"},
    {CORVANE_ERR_NO_PORT, "no such port"},
    {CORVANE_ERR_PERMISSION, "permission denied"},
    {CORVANE_ERR_BUSY, "port busy"},
    {CORVANE_ERR_NO_ANSWER, "module did not answer"},
    {CORVANE_ERR_BAD_REPLY, "bad reply"},
    {CORVANE_ERR_LINE_LOST, "line lost"},
    {CORVANE_ERR_IO, "input/output error"},
    {CORVANE_ERR_ID_TAKEN, "module ID already in use"},
    {CORVANE_ERR_FILE, "parameter file not read or written"},
};

}  // namespace

const char* corvane_status_text(int status) {
  for (const StatusText& s : kStatusTexts)
    if (s.status == status) return s.text;
  return "unknown status";
}

int corvane_port_device(int number, char* device, size_t size) {
  if (number < 1 || device == nullptr) return CORVANE_ERR_ARGUMENT;
  try {
    std::string path = DevicePath(number);
    // The equal case is refused because the terminator needs a byte too: "/dev/ttyS0" has 10
    // characters and needs a size of 11. A cut path is never returned, since "/dev/ttyS12" cut by
    // one character would name another port.
    if (path.size() >= size) return CORVANE_ERR_ARGUMENT;
    std::memcpy(device, path.c_str(), path.size() + 1);
    return CORVANE_OK;
  } catch (...) {
    return CORVANE_ERR_IO;
  }
}

int corvane_line_open(const char* port, int baud, corvane_line** line) {
  if (line == nullptr) return CORVANE_ERR_ARGUMENT;
  *line = nullptr;
  // The handle has been set to null by now, so a refusal here or a failure below leaves the caller
  // with null, which corvane_line_close accepts.
  if (port == nullptr || LineSpeedCode(baud) < 0) return CORVANE_ERR_ARGUMENT;
  try {
    auto* opened = new corvane_line(corvane_line::kLineRules);
    int status = opened->Open(port, baud);
    // The caller owns a line only after CORVANE_OK and then releases it with corvane_line_close;
    // after a failed open there is nothing to close.
    if (status != CORVANE_OK) {
      delete opened;
      return status;
    }
    *line = opened;
    return CORVANE_OK;
  } catch (...) {
    return CORVANE_ERR_IO;
  }
}

void corvane_line_close(corvane_line* line) {
  if (line == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(line->mutex);  // after a running command
    line->Close();
  }
  // The inner block has already released the lock, which must happen first: destroying a mutex
  // that is still held is undefined behaviour. The caller must make sure that no other thread
  // still uses the line or waits for it.
  delete line;
}

// ---- Presence, discovery and addressing ----

int corvane_ping(corvane_line* line, int module) {
  if (!IsModuleId(module)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int { return Ping(l, module); });
}

// Differs from corvane_ping only in the read schedule: the reply is awaited with the tries and
// sleeps of the fast one.
int corvane_probe(corvane_line* line, int module) {
  if (!IsModuleId(module)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int { return Ping(l, module, kFast); });
}

int corvane_scan(corvane_line* line, int ids[31], int* count) {
  // The line is tested here although each probe tests it as well. The loop does not stop at
  // CORVANE_ERR_ARGUMENT, so a null line would otherwise end as a successful scan that found
  // nothing.
  if (line == nullptr || ids == nullptr || count == nullptr) return CORVANE_ERR_ARGUMENT;
  // Results are collected here and copied out after the last ID, so a scan that stops early leaves
  // ids and count untouched. If modules 3 and 7 answer, ids starts with 3, 7, count is 2 and the
  // other elements keep their old content.
  int found[kLastModuleId];
  int n = 0;
  for (int id = kFirstModuleId; id <= kLastModuleId; ++id) {
    // The lock for each ping only, so other commands run between them.
    int status = corvane_probe(line, id);
    if (status == CORVANE_OK) found[n++] = id;
    // These two concern the line and not one module, so going on would be pointless. Any other
    // failure, such as no answer, just leaves that ID out of the list.
    if (status == CORVANE_ERR_LINE_LOST || status == CORVANE_ERR_IO) return status;
  }
  for (int k = 0; k < n; ++k) ids[k] = found[k];
  *count = n;
  return CORVANE_OK;
}

int corvane_set_module_id(corvane_line* line, int module, int new_id) {
  if (!IsModuleId(module) || !IsModuleId(new_id)) return CORVANE_ERR_ARGUMENT;
  // The ping and the write share one lock, so no other command on this line can run between the
  // check and the change.
  return Locked(line, [&](corvane_line& l) -> int {
    // Two modules on one address could not be told apart again.
    int taken = Ping(l, new_id, kFast);
    // This also catches new_id equal to module: a module that answers under its present ID gets
    // CORVANE_ERR_ID_TAKEN.
    if (taken == CORVANE_OK) return CORVANE_ERR_ID_TAKEN;
    // With the port failing, the ping says nothing about whether the ID is free. No answer is the
    // wanted result and lets the write go ahead.
    if (taken == CORVANE_ERR_LINE_LOST || taken == CORVANE_ERR_IO) return taken;
    // The new ID takes the argument position that holds the channel in other commands; the line
    // speed and comm mode setters do the same with their value.
    return Write(l, module, kSetSlaveIP, new_id);
  });
}

int corvane_init_module(corvane_line* line, int module) {
  if (!IsModuleId(module)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    int status = Write(l, module, kInit);
    // The condition also covers the status of kInit, so no defaults are written after a failed
    // reset command. The first failing channel ends the loop: if channel 2 fails, channels 0 and 1
    // have their defaults and channel 3 was not written.
    for (int channel = 0; channel < kChannels && status == CORVANE_OK; ++channel)
      status = WriteChannelDefaults(l, module, channel, kInitDefaults);
    return status;
  });
}

// Takes a speed code, not bit/s. Nothing here changes the speed the port was opened with.
int corvane_set_line_speed(corvane_line* line, int module, int code) {
  if (!IsModuleId(module) || !InRange(code, 0, kLastSpeedCode)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int { return Write(l, module, kSetBaudrate, code); });
}

int corvane_get_line_speed(corvane_line* line, int module, int* code) {
  return GetModule(line, module, kGetBaudrate, code);
}

int corvane_set_comm_mode(corvane_line* line, int module, int mode) {
  if (!IsModuleId(module) || !InRange(mode, 0, CORVANE_MAX_COMM_MODE)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int { return Write(l, module, kSetCommMode, mode); });
}

int corvane_get_comm_mode(corvane_line* line, int module, int* mode) {
  return GetModule(line, module, kGetCommMode, mode);
}

// ---- Intensity and switching ----

int corvane_set_intensity(corvane_line* line, int module, int channel, int value) {
  if (!IsModuleId(module) || !IsChannel(channel) || !InRange(value, 0, CORVANE_MAX_INTENSITY))
    return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    return Write(l, module, kSetIntensity, channel, value);
  });
}

int corvane_get_intensity(corvane_line* line, int module, int channel, int* value) {
  return GetChannel(line, module, kGetIntensity, channel, value);
}

int corvane_set_all_intensity(corvane_line* line, int module, const int values[4]) {
  if (!IsModuleId(module) || !AllInRange(values, CORVANE_MAX_INTENSITY)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    // The command addresses no single channel, so 0 fills the channel position and the four values
    // follow in array order.
    return Write(l, module, kSetAllIntensity, 0, values[0], values[1], values[2], values[3]);
  });
}

int corvane_set_all_intensity_status(corvane_line* line, int module, const int values[4],
                                     int status) {
  if (!IsModuleId(module) || !AllInRange(values, CORVANE_MAX_INTENSITY) || !InRange(status, 0, CORVANE_MAX_STATUS))
    return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    return Write(l, module, kSetIntensityStatus, 0, values[0], values[1], values[2], values[3],
                 status);
  });
}

int corvane_set_switch(corvane_line* line, int module, int channel, int state) {
  if (!IsModuleId(module) || !IsChannel(channel) || !InRange(state, 0, CORVANE_MAX_SWITCH))
    return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    return Write(l, module, kSwitchChannel, channel, state);
  });
}

int corvane_set_all_switches(corvane_line* line, int module, int state) {
  // The limit is a literal 1 here, while the switch of a single channel goes up to
  // CORVANE_MAX_SWITCH.
  if (!IsModuleId(module) || !InRange(state, 0, 1)) return CORVANE_ERR_ARGUMENT;
  return Locked(line,
                [&](corvane_line& l) -> int { return Write(l, module, kSwitchAll, 0, state); });
}

int corvane_get_switches(corvane_line* line, int module, int* mask) {
  return GetModule(line, module, kGetAllStatus, mask);
}

int corvane_select_channel(corvane_line* line, int module, int channel) {
  if (!IsModuleId(module) || !IsChannel(channel)) return CORVANE_ERR_ARGUMENT;
  return Locked(line,
                [&](corvane_line& l) -> int { return Write(l, module, kSelectChannel, channel); });
}

// ---- Timing, mode and current ----

int corvane_set_trigger_delay(corvane_line* line, int module, int channel, int us) {
  return SetWord(line, module, kSetTriggerDelay, channel, us);
}
int corvane_get_trigger_delay(corvane_line* line, int module, int channel, int* us) {
  return GetChannel(line, module, kGetTriggerDelay, channel, us);
}
int corvane_set_strobe_duration(corvane_line* line, int module, int channel, int us) {
  return SetWord(line, module, kSetStrobeDuration, channel, us);
}
int corvane_get_strobe_duration(corvane_line* line, int module, int channel, int* us) {
  return GetChannel(line, module, kGetStrobeDuration, channel, us);
}
int corvane_set_current(corvane_line* line, int module, int channel, int ma) {
  return SetWord(line, module, kSetCurrentOut, channel, ma);
}
int corvane_get_current(corvane_line* line, int module, int channel, int* ma) {
  return GetChannel(line, module, kGetCurrentOut, channel, ma);
}

int corvane_set_mode(corvane_line* line, int module, int channel, int mode) {
  if (!IsModuleId(module) || !IsChannel(channel) || !InRange(mode, 0, CORVANE_MAX_MODE))
    return CORVANE_ERR_ARGUMENT;
  return Locked(
      line, [&](corvane_line& l) -> int { return Write(l, module, kSetCHMode, channel, mode); });
}

int corvane_get_mode(corvane_line* line, int module, int channel, int* mode) {
  return GetChannel(line, module, kGetCHMode, channel, mode);
}

int corvane_set_all_current(corvane_line* line, int module, const int ma[4]) {
  // SetFourWords relies on this check, including the one for null.
  if (!IsModuleId(module) || !AllInRange(ma, CORVANE_MAX_WORD)) return CORVANE_ERR_ARGUMENT;
  return SetFourWords(line, module, kSetAllCurrentOut, ma);
}

int corvane_set_all_current_status(corvane_line* line, int module, const int ma[4], int status) {
  if (!IsModuleId(module) || !AllInRange(ma, CORVANE_MAX_WORD) || !InRange(status, 0, CORVANE_MAX_STATUS))
    return CORVANE_ERR_ARGUMENT;
  return SetFourWords(line, module, kSetCurrentStatus, ma, status);
}

// ---- The module as a whole ----

int corvane_save_to_flash(corvane_line* line, int module) {
  if (!IsModuleId(module)) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int { return Write(l, module, kSaveFlash); });
}

int corvane_get_manufacturing(corvane_line* line, int module, corvane_manufacturing* info) {
  if (!IsModuleId(module) || info == nullptr) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    uint8_t r[kMaxFrameBytes];
    int status = Send(l, module, kGetManuInfo, r);
    // The caller's struct is written only after an accepted reply; on failure it keeps its
    // content.
    if (status == CORVANE_OK) *info = DecodeManufacturing(r);
    return status;
  });
}

int corvane_get_versions(corvane_line* line, int module, corvane_versions* versions) {
  if (!IsModuleId(module) || versions == nullptr) return CORVANE_ERR_ARGUMENT;
  return Locked(line, [&](corvane_line& l) -> int {
    // The first reply is kept in a local until the second has arrived, so a failure of either
    // request leaves *versions as it was, never half filled.
    int pld = 0;
    int status = Read(l, module, kGetPLDVersion, &pld);
    if (status != CORVANE_OK) return status;
    uint8_t r[kMaxFrameBytes];
    status = Send(l, module, kGetSoftVersion, r);
    if (status != CORVANE_OK) return status;
    SoftwareVersion software = DecodeSoftwareVersion(r);
    *versions = {.software_version = software.version,
                 .software_revision = software.revision,
                 .pld_version = pld};
    return CORVANE_OK;
  });
}

// ---- Parameter files ----

int corvane_save_params(corvane_line* line, int module, int port_number, int baud,
                        const char* file, char* why, size_t why_size) {
  // The port number and speed are only recorded in the file; they are not compared with those the
  // line was opened with.
  if (!IsModuleId(module) || port_number < 1 || LineSpeedCode(baud) < 0 || file == nullptr)
    return CORVANE_ERR_ARGUMENT;
  // The lock covers all the reads and the file write, so no other command on this line can change
  // a setting midway. Other threads using the line wait that long.
  return Locked(line, [&](corvane_line& l) -> int {
    // Adapts the argument order: a ReadSetting gets the channel before the value pointer, Read
    // takes it after.
    auto read = [&](const Command& get, int channel, int* value) {
      return Read(l, module, get, value, channel);
    };
    std::string reason;
    const params::Connection connection{port_number, baud, module};
    // The module names the section and is also stored as DesID, so a file saved here has the same
    // ID in both places.
    int status = params::Save(file, module, connection, read, params::Unread::Fail, reason);
    // Only a file error comes with a reason. When a module read fails, its status is returned and
    // the why buffer is left untouched.
    if (status == CORVANE_ERR_FILE) params::CopyWhy(reason, why, why_size);
    return status;
  });
}

int corvane_load_params(const char* file, int module, corvane_params* loaded, char* why,
                        size_t why_size) {
  if (file == nullptr || !IsModuleId(module) || loaded == nullptr) return CORVANE_ERR_ARGUMENT;
  // No line is involved, so Locked cannot be used and exceptions are caught here instead.
  try {
    params::Texts texts;
    params::Loaded values{};
    std::string reason;
    int status = params::ReadTexts(file, module, texts, reason);
    if (status == CORVANE_OK) status = params::Check(texts, module, values, reason);
    // Both steps set a reason whenever they fail, so it is copied for every failing status;
    // *loaded is then left unwritten.
    if (status != CORVANE_OK) {
      params::CopyWhy(reason, why, why_size);
      return status;
    }
    *loaded = {.port_number = values.port, .baud = values.baud, .module = values.module};
    // The module returned comes from DesID when the section has that key, so it can differ from
    // the argument: section "SlaveIP=3" with DesID=5 yields 5.
    return CORVANE_OK;
  } catch (...) {
    return CORVANE_ERR_IO;
  }
}
