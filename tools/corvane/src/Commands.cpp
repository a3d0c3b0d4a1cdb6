/*
 * Runs the tool's commands. RunCommand looks up the first word in kCommands, checks --channel and
 * the number of arguments, and calls the row's handler with a Context that carries the options,
 * the output, the arguments and the port. A handler typically checks its arguments, opens the
 * line, calls the library and reports its results both as named fields and as lines of text. An
 * empty Result means success; a Failure carries the exit status with a reason and a message, and a
 * handler stops at the first one it meets. The help texts draw on the same tables and limits as
 * the checks.
 */
#include "Commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "corvane/line.hpp"

namespace corvane::cli {

namespace {

using Result = std::optional<Failure>;

// Handlers return this before they open the port, so a mistyped argument sends nothing to a
// module.
Failure Usage(const std::string& message) { return {kUsage, {"usage", message}}; }

// ---- Channel settings: one row per name the tool takes after get/set ----

struct Setting {
  // Serves as the word on the command line, the name of the output field and the word in messages,
  // so renaming it changes all three.
  const char* name;
  const char* unit;  // for text output; "" for none
  int max;           // the tool refuses larger values with a usage message
  // Takes the line, module ID, channel and the place for the value; the returned status goes
  // through Context::Check.
  int (*get)(corvane_line*, int, int, int*);
  int (*set)(corvane_line*, int, int, int);
};

// A row here is enough for get and set to accept a setting. Its getter also identifies it:
// Describe compares that pointer to find the mode row.
constexpr Setting kSettings[] = {
    {"intensity", "", CORVANE_MAX_INTENSITY, corvane_get_intensity, corvane_set_intensity},
    {"current", "", CORVANE_MAX_WORD, corvane_get_current, corvane_set_current},
    {"delay", " us", CORVANE_MAX_WORD, corvane_get_trigger_delay, corvane_set_trigger_delay},
    {"duration", " us", CORVANE_MAX_WORD, corvane_get_strobe_duration, corvane_set_strobe_duration},
    {"mode", "", CORVANE_MAX_MODE, corvane_get_mode, corvane_set_mode},
};

// The control modes by number: the names --help gives and get prints.
constexpr const char* kModeNames[] = {"PWM", "Soft STROBE", "rising edge", "falling edge",
                                      "level trigger"};

// The match is exact, case included. The pointer refers to the constant table and stays valid;
// nullptr makes the caller answer with a usage message that lists the names.
const Setting* FindSetting(const std::string& name) {
  for (const Setting& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

std::string SettingNames() {
  std::string names;
  for (const Setting& s : kSettings) names += std::string(names.empty() ? "" : ", ") + s.name;
  return names;
}

// The names come from kSettings, but the ranges are worded by hand, so a new setting needs its
// range added here as well.
std::string SettingsHelp() {
  std::string modes;
  for (size_t m = 0; m < std::size(kModeNames); ++m)
    modes += (m ? ", " : "") + std::to_string(m) + " " + kModeNames[m];
  return "settings for get/set: " + SettingNames() + "\n  intensity 0-" +
         std::to_string(CORVANE_MAX_INTENSITY) + "; current, delay and duration 0-" +
         std::to_string(CORVANE_MAX_WORD) + " (delay and duration\n  in microseconds)\n  mode: " + modes + "\n";
}

// Tests whether the option was given, not its value, so --channel 0 means channel 0 alone and not
// all four.
std::vector<int> Channels(const Options& o) {
  if (o.channel) return {*o.channel};
  return {0, 1, 2, 3};
}

std::string Describe(const Setting& s, int value) {
  std::string text = std::to_string(value) + s.unit;
  // A mode value indexes kModeNames only when it is within the table: 2 gives "2 (rising edge)",
  // while 7 stays plain "7". Other settings get just their unit, as in "50 us".
  if (s.get == corvane_get_mode && value >= 0 && value < static_cast<int>(std::size(kModeNames)))
    text += std::string(" (") + kModeNames[value] + ")";
  return text;
}

// CmdInfo passes a code read from the module, so it is checked against the table's bounds before
// it is used as an index.
std::string SpeedText(int code) {
  return code >= 0 && code < CORVANE_SPEED_CODES ? std::to_string(line_speeds[code]) + " bit/s"
                                             : "unknown speed";
}

std::string SpeedCodes() {
  std::string codes;
  for (int code = 0; code < CORVANE_SPEED_CODES; ++code)
    codes += (code ? ", " : "") + std::to_string(code) + " (" + std::to_string(line_speeds[code]) + ")";
  return codes;
}

std::string IdRange() {
  return std::to_string(CORVANE_FIRST_MODULE_ID) + " to " + std::to_string(CORVANE_LAST_MODULE_ID);
}

// ---- Commands ----

struct Context {
  // The options, output and arguments are held by reference, so they must outlive the Context.
  const Options& o;
  Output& out;
  const std::vector<std::string>& args;  // words after the command name
  // ParamsLoad replaces this with the port named in the file, so that later failures are described
  // with the port really used.
  Port port;
  // Null until Open or ParamsLoad fills it. The handle closes the line when the Context is
  // destroyed, so handlers can return at any point without closing it themselves.
  LineHandle line{nullptr, corvane_line_close};

  // Commands check their arguments first, then open the port.
  Result Open() { return OpenLine(port, o.baud, line); }
  corvane_line* l() const { return line.get(); }
  // Turns a library status into a Result, for use as "if (auto f = c.Check(...)) return f;", where
  // f tests true only on failure. The module ID is handed on for the failure's description.
  Result Check(int status, int module) const {
    if (status == CORVANE_OK) return std::nullopt;
    return CommandFailure(status, port, module);
  }
};

// Needs an open line. The ID is a parameter because ping takes it from --id while connect takes it
// from its own argument.
Result Ping(Context& c, int id) {
  if (auto f = c.Check(corvane_ping(c.l(), id), id)) return f;
  c.out.Field("id", id);
  c.out.Field("answers", true);
  c.out.Line("module " + std::to_string(id) + " answers");
  return std::nullopt;
}

Result CmdPing(Context& c) {
  if (auto f = c.Open()) return f;
  return Ping(c, c.o.id);
}

Result CmdConnect(Context& c) {
  // Reading args[0] without a size check is allowed because RunCommand has already matched the
  // number of words against the row's argCount. The other handlers rely on this too.
  auto id = ParseInt(c.args[0]);
  if (!id || !is_module_id(*id)) return Usage("connect takes a module ID from " + IdRange());
  if (auto f = c.Open()) return f;
  return Ping(c, *id);
}

// Shows how far a scan has got while the library pings the IDs, on a
// terminal only. The scan is one call, so the ID is estimated from the time
// a silent ID takes (about 0.2 s).
class ScanProgress {
 public:
  // When stderr is redirected no thread starts, so no control sequences end up in a file, and
  // thread_ stays unjoinable, which the destructor tests.
  ScanProgress() {
    if (::isatty(STDERR_FILENO)) thread_ = std::thread([this] { Run(); });
  }
  // The flag must be set before the join, or Run would loop forever. The wait is roughly one 100
  // ms sleep at most. The bar is erased only after the join, so the thread cannot draw it again.
  ~ScanProgress() {
    done_ = true;
    if (thread_.joinable()) {
      thread_.join();
      std::fputs("\r\033[K", stderr);
    }
  }

 private:
  void Run() {
    auto start = std::chrono::steady_clock::now();
    while (!done_) {
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // After 1.0 s, 1.0 / 0.21 is 4.76, cut to 4, so the bar shows the first ID plus 4. The
      // minimum holds it at the last ID when a scan takes longer than estimated, which also keeps
      // the replace below within the bar.
      int id = std::min<int>(CORVANE_LAST_MODULE_ID, CORVANE_FIRST_MODULE_ID + static_cast<int>(s / 0.21));
      std::string bar(CORVANE_LAST_MODULE_ID, '.');
      // Swaps the first id dots for as many hashes, so the bar keeps its width and each redraw
      // covers the previous one.
      bar.replace(0, id, id, '#');
      std::fprintf(stderr, "\rscanning module IDs %d-%d [%s] ~%d/%d %.1f s", CORVANE_FIRST_MODULE_ID,
                   CORVANE_LAST_MODULE_ID, bar.c_str(), id, CORVANE_LAST_MODULE_ID, s);
      std::fflush(stderr);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Atomic because the destructor writes it on one thread while Run reads it on another.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

Result CmdScan(Context& c) {
  if (auto f = c.Open()) return f;
  // Has room for one entry per ID up to the last; count tells how many of them the scan filled.
  int ids[CORVANE_LAST_MODULE_ID] = {};
  int count = 0;
  int status;
  {
    // The inner block ends the progress display before anything is reported, so the bar is gone
    // when the first result line appears.
    ScanProgress progress;
    status = corvane_scan(c.l(), ids, &count);
  }
  // A scan addresses no single module, so 0 stands in for the module ID.
  if (auto f = c.Check(status, 0)) return f;
  std::vector<int> found(ids, ids + count);
  c.out.Field("ids", found);
  c.out.Field("count", count);
  for (int id : found) c.out.Line("module " + std::to_string(id));
  // A scan that runs without error but finds nobody still ends as a failure, so scripts can test
  // the exit status. The empty list and the zero count are reported before that.
  if (found.empty()) return Failure{kFailed, {"no-answer", "no module answered on " + c.port.name}};
  return std::nullopt;
}

Result CmdGet(Context& c) {
  const Setting* s = FindSetting(c.args[0]);
  if (!s) return Usage("get takes one of: " + SettingNames());
  if (auto f = c.Open()) return f;
  std::vector<int> values;
  // Each channel is a separate request. The first one that fails ends the command before any field
  // is set, though text lines for earlier channels have already been passed on.
  for (int ch : Channels(c.o)) {
    int value = 0;
    if (auto f = c.Check(s->get(c.l(), c.o.id, ch, &value), c.o.id)) return f;
    values.push_back(value);
    c.out.Line("CH" + std::to_string(ch) + " " + s->name + " " + Describe(*s, value));
  }
  c.out.Field("id", c.o.id);
  // With --channel the field is a single number beside the channel; without it, a list of four
  // values in channel order.
  if (c.o.channel) {
    c.out.Field("channel", *c.o.channel);
    c.out.Field(s->name, values[0]);
  } else {
    c.out.Field(s->name, values);
  }
  return std::nullopt;
}

Result CmdSet(Context& c) {
  const Setting* s = FindSetting(c.args[0]);
  if (!s) return Usage("set takes one of: " + SettingNames() + ", then a value");
  auto value = ParseInt(c.args[1]);
  // The empty case is tested first because *value may be read only when parsing succeeded. Both
  // cases share one message that names the setting's own limit.
  if (!value || *value > s->max)
    return Usage(std::string(s->name) + " takes a number from 0 to " + std::to_string(s->max) +
                 ", not \"" + c.args[1] + "\"");
  if (auto f = c.Open()) return f;
  // Channels are written one after another with no undo: if channel 2 fails, channels 0 and 1 keep
  // the new value and the command reports failure.
  for (int ch : Channels(c.o)) {
    if (auto f = c.Check(s->set(c.l(), c.o.id, ch, *value), c.o.id)) return f;
    c.out.Line("CH" + std::to_string(ch) + " " + s->name + " set to " + Describe(*s, *value));
  }
  c.out.Field("id", c.o.id);
  if (c.o.channel) c.out.Field("channel", *c.o.channel);
  // One number even for all four channels, unlike get, because each received the same value.
  c.out.Field(s->name, *value);
  return std::nullopt;
}

struct SwitchState {
  const char* name;
  int state;
};
// Each entry must sit at the index equal to its state, because CmdSwitch looks the name up as
// kSwitchStates[*state].
constexpr SwitchState kSwitchStates[] = {{"off", 0}, {"on", 1}, {"strobe", 2}};

Result CmdSwitch(Context& c) {
  auto ch = ParseInt(c.args[0]);
  if (!ch || *ch > 3) return Usage("switch takes a channel from 0 to 3, then off, on or strobe");
  // The word is tried as a number first, then a matching name sets the state: "strobe" gives 2. A
  // number such as 3 gets past this step and is refused by the range check below.
  std::optional<int> state = ParseInt(c.args[1]);
  for (const SwitchState& s : kSwitchStates)
    if (c.args[1] == s.name) state = s.state;
  if (!state || *state > 2) return Usage("switch state is off, on or strobe (or 0, 1, 2)");
  if (auto f = c.Open()) return f;
  if (auto f = c.Check(corvane_set_switch(c.l(), c.o.id, *ch, *state), c.o.id)) return f;
  c.out.Field("id", c.o.id);
  c.out.Field("channel", *ch);
  c.out.Field("state", *state);
  c.out.Line("CH" + std::to_string(*ch) + " switched " + kSwitchStates[*state].name);
  return std::nullopt;
}

// Called with 1 or 0 only; the same value is sent to the module and picks the wording of the text
// line.
Result SwitchAll(Context& c, int state) {
  if (auto f = c.Open()) return f;
  if (auto f = c.Check(corvane_set_all_switches(c.l(), c.o.id, state), c.o.id)) return f;
  c.out.Field("id", c.o.id);
  c.out.Field("state", state);
  c.out.Line(std::string("all channels of module ") + std::to_string(c.o.id) +
             (state ? " on" : " off"));
  return std::nullopt;
}
Result CmdAllOn(Context& c) { return SwitchAll(c, 1); }
Result CmdAllOff(Context& c) { return SwitchAll(c, 0); }

Result CmdStatus(Context& c) {
  if (auto f = c.Open()) return f;
  int status = 0;
  if (auto f = c.Check(corvane_get_switches(c.l(), c.o.id, &status), c.o.id)) return f;
  // Bit n of the status belongs to channel n. A status of 5, binary 0101, gives the list 1, 0, 1,
  // 0: channels 0 and 2 are on.
  std::vector<int> on;
  for (int ch = 0; ch < 4; ++ch) {
    on.push_back((status >> ch) & 1);
    c.out.Line("CH" + std::to_string(ch) + (on.back() ? " on" : " off"));
  }
  c.out.Field("id", c.o.id);
  c.out.Field("status", status);
  c.out.Field("on", on);
  return std::nullopt;
}

// "1.02" for version 1, revision 2.
std::string Version(int version, int revision) {
  // The revision is padded to two digits, which keeps revision 1 ("1.01") distinct from revision
  // 10 ("1.10").
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d", version, revision);
  return buf;
}

Result CmdInfo(Context& c) {
  corvane_manufacturing m{};
  int baudCode = 0, commMode = 0;
  if (auto f = c.Open()) return f;
  // The record, speed code and communication mode are three separate requests. Output starts only
  // after all of them succeeded, so a failure never leaves half a report.
  if (auto f = c.Check(corvane_get_manufacturing(c.l(), c.o.id, &m), c.o.id)) return f;
  if (auto f = c.Check(corvane_get_line_speed(c.l(), c.o.id, &baudCode), c.o.id)) return f;
  if (auto f = c.Check(corvane_get_comm_mode(c.l(), c.o.id, &commMode), c.o.id)) return f;
  char date[48];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", m.year, m.month, m.day);
  const std::string hardware = Version(m.board_version, m.board_revision);
  c.out.Field("id", c.o.id);
  c.out.Field("board_number", m.board_number);
  c.out.Field("hardware_version", hardware);
  c.out.Field("manufactured", std::string(date));
  c.out.Field("batch", m.batch_number);
  c.out.Field("baud_code", baudCode);
  c.out.Field("comm_mode", commMode);
  c.out.Line("board number      " + std::to_string(m.board_number));
  c.out.Line("hardware version  " + hardware);
  c.out.Line("manufactured      " + std::string(date));
  c.out.Line("batch             " + std::to_string(m.batch_number));
  c.out.Line("line speed code   " + std::to_string(baudCode) + " (" + SpeedText(baudCode) + ")");
  c.out.Line("comm mode         " + std::to_string(commMode));
  return std::nullopt;
}

Result CmdVersion(Context& c) {
  corvane_versions v{};
  if (auto f = c.Open()) return f;
  if (auto f = c.Check(corvane_get_versions(c.l(), c.o.id, &v), c.o.id)) return f;
  char hex[16];
  // The text line shows the PLD version in hexadecimal while the field keeps the plain number: 18
  // appears as 0x12 in the text and as 18 in the field.
  std::snprintf(hex, sizeof hex, "0x%02X", v.pld_version);
  c.out.Field("id", c.o.id);
  c.out.Field("software_version", Version(v.software_version, v.software_revision));
  c.out.Field("pld_version", v.pld_version);
  c.out.Line("software version  " + Version(v.software_version, v.software_revision));
  c.out.Line("PLD version       " + std::string(hex));
  return std::nullopt;
}

Result CmdSetId(Context& c) {
  auto id = ParseInt(c.args[0]);
  if (!id || !is_module_id(*id)) return Usage("set-id takes the new module ID, " + IdRange());
  if (auto f = c.Open()) return f;
  // For the ID the module already has, only a ping is sent. The command still fails if the module
  // does not answer, and no request to change the ID is made.
  if (*id == c.o.id) {
    if (auto f = c.Check(corvane_ping(c.l(), *id), *id)) return f;
    c.out.Field("id", *id);
    c.out.Field("new_id", *id);
    c.out.Line("module " + std::to_string(*id) + " already has ID " + std::to_string(*id) +
               "; nothing was changed");
    return std::nullopt;
  }
  // The taken-ID status is handled before Check so that it gets its own reason, id-taken, and a
  // message explaining why nothing changed.
  int status = corvane_set_module_id(c.l(), c.o.id, *id);
  if (status == CORVANE_ERR_ID_TAKEN)
    return Failure{kFailed, {"id-taken", "module " + std::to_string(*id) + " already answers on " +
                                             c.port.name + ": module " + std::to_string(c.o.id) +
                                             " keeps its ID (two modules on one ID could not be "
                                             "told apart); nothing was sent"}};
  if (auto f = c.Check(status, c.o.id)) return f;
  c.out.Field("id", c.o.id);
  c.out.Field("new_id", *id);
  c.out.Line("module " + std::to_string(c.o.id) + " is now module " + std::to_string(*id));
  return std::nullopt;
}

Result CmdSetBaud(Context& c) {
  auto code = ParseInt(c.args[0]);
  // The upper limit also protects the lookup in line_speeds further down, which uses the code as
  // an index.
  if (!code || *code >= CORVANE_SPEED_CODES) return Usage("set-baud takes a line-speed code: " + SpeedCodes());
  if (auto f = c.Open()) return f;
  if (auto f = c.Check(corvane_set_line_speed(c.l(), c.o.id, *code), c.o.id)) return f;
  int speed = line_speeds[*code];
  c.out.Field("id", c.o.id);
  c.out.Field("baud_code", *code);
  c.out.Field("baud", speed);
  // The tool remembers nothing between runs, so the message gives the --baud value that the next
  // command needs to reach this module.
  c.out.Line("module " + std::to_string(c.o.id) + " now talks at " + std::to_string(speed) +
             " bit/s: use --baud " + std::to_string(speed) + " from now on");
  return std::nullopt;
}

Result CmdSaveFlash(Context& c) {
  if (auto f = c.Open()) return f;
  if (auto f = c.Check(corvane_save_to_flash(c.l(), c.o.id), c.o.id)) return f;
  c.out.Field("id", c.o.id);
  c.out.Line("module " + std::to_string(c.o.id) + " stored its settings in flash");
  return std::nullopt;
}

// ---- Parameter files, read and written by the library ----

Failure FileProblem(const std::string& file, const std::string& what) {
  return {kFileFailed, {"file", file + ": " + what}};
}

// Port, speed and ID, then every saved setting of every channel; the file
// is replaced once, and only when every value was read.
Result ParamsSave(Context& c, const std::string& file) {
  if (!c.port.number)
    return Usage("params save needs --port as a number: the file keeps a port number");
  if (auto f = c.Open()) return f;
  const int id = c.o.id;
  // Starts as an empty string, so the failure message is well formed even when no text has been
  // written into it.
  char why[256] = "";
  int status = corvane_save_params(c.l(), id, *c.port.number, c.o.baud, file.c_str(), why, sizeof why);
  // File trouble is sorted out before Check, so it is reported with the file's name and its own
  // exit status rather than as a problem with the port or module.
  if (status == CORVANE_ERR_FILE) return FileProblem(file, why);
  if (auto f = c.Check(status, id)) return f;
  c.out.Field("id", id);
  c.out.Field("file", file);
  c.out.Line("settings of module " + std::to_string(id) + " saved to " + file);
  return std::nullopt;
}

// What KQ_MVD_LoadLightParam takes from the file, each value checked.
Result ParamsLoad(Context& c, const std::string& file) {
  corvane_params loaded{};
  char why[256] = "";
  // The --id option picks the section of the file. The module ID stored in that section may
  // differ, and it is the one pinged and reported from here on.
  int status = corvane_load_params(file.c_str(), c.o.id, &loaded, why, sizeof why);
  // A missing port counts as a port failure, not a file failure, so it ends with a different exit
  // status from an unreadable file.
  if (status == CORVANE_ERR_NO_PORT) return Failure{kPortFailed, {"not-found", file + ": " + why}};
  if (status != CORVANE_OK) return FileProblem(file, why);
  // Must come before OpenLine and Check, which both use c.port; otherwise they would work with the
  // port from --port.
  c.port = ResolvePort(std::to_string(loaded.port_number));
  // Calls OpenLine directly because Context::Open would use the speed from --baud instead of the
  // one in the file.
  if (auto f = OpenLine(c.port, loaded.baud, c.line)) return f;
  if (auto f = c.Check(corvane_ping(c.l(), loaded.module), loaded.module)) return f;
  c.out.Field("file", file);
  c.out.Field("port", loaded.port_number);
  c.out.Field("baud", loaded.baud);
  c.out.Field("id", loaded.module);
  c.out.Line("loaded " + file + ": port " + std::to_string(loaded.port_number) + ", " +
             std::to_string(loaded.baud) + " bit/s; module " + std::to_string(loaded.module) +
             " answers");
  return std::nullopt;
}

Result CmdParams(Context& c) {
  if (c.args[0] == "save") return ParamsSave(c, c.args[1]);
  if (c.args[0] == "load") return ParamsLoad(c, c.args[1]);
  return Usage("params takes save FILE or load FILE");
}

struct CommandRow {
  const char* name;
  // Only shown in the help and usage texts. The number enforced is argCount, so the two have to be
  // changed together.
  const char* args;
  // A string rather than a literal because some rows assemble their text from the ID range or the
  // speed codes.
  std::string help;
  // The exact number of words after the command name; more or fewer are refused, so a handler
  // cannot have optional arguments.
  size_t argCount;
  // Null for the help row, so it must be tested before the call, as RunCommand does.
  Result (*run)(Context&);
  std::string (*details)();  // more for `corvane help NAME`; nullptr: none
};

std::string SwitchDetails() {
  return "STATE is off, on or strobe (or 0, 1, 2); strobe gives one pulse of the\n"
         "channel's strobe duration.\n";
}
std::string SetIdDetails() {
  return "NEW must not answer already: two modules on one ID could not be told apart,\n"
         "so set-id then refuses (exit 1, reason id-taken) and sends nothing. NEW the\n"
         "module's own ID changes nothing.\n";
}
std::string SetBaudDetails() {
  return "codes: " + SpeedCodes() + ". The module answers at the old speed and\n"
         "listens at the new one from then on.\n";
}
std::string ParamsDetails() {
  return "save FILE: port number (--port must be a number), --baud, the module's ID and\n"
         "  every channel's intensity, delay, duration and mode into section\n"
         "  [SlaveIP=ID] of the INI file; the file is replaced once, when every value\n"
         "  was read.\n"
         "load FILE: take port (COM), speed (Baudrate) and module (DesID) from section\n"
         "  [SlaveIP=ID] as the library reads it, open that port and ping that module;\n"
         "  --port and --baud are ignored.\n";
}

// Built at start-up: the help names the module IDs and line speeds of corvane/line.h.
const CommandRow kCommands[] = {
    // main answers help itself, before any command runs.
    {"help", "[COMMAND]", "the whole help, or that of one command", 0, nullptr, nullptr},
    {"scan", "", "list the module IDs (" + IdRange() + ") that answer; takes about 6 s", 0,
     CmdScan, nullptr},
    {"ping", "", "check that module --id answers", 0, CmdPing, nullptr},
    {"connect", "ID", "check that module ID answers (same as --id ID ping)", 1, CmdConnect, nullptr},
    {"get", "SETTING", "read a setting of every channel, or of --channel", 1, CmdGet, SettingsHelp},
    {"set", "SETTING VALUE", "write a setting to every channel, or to --channel", 2, CmdSet,
     SettingsHelp},
    {"switch", "CH STATE", "switch channel CH (0-3) off, on or strobe", 2, CmdSwitch, SwitchDetails},
    {"all-on", "", "switch all four channels on", 0, CmdAllOn, nullptr},
    {"all-off", "", "switch all four channels off", 0, CmdAllOff, nullptr},
    {"status", "", "which channels are on", 0, CmdStatus, nullptr},
    {"info", "", "manufacturing record, line-speed code and communication mode", 0, CmdInfo, nullptr},
    {"version", "", "software and PLD version of the module", 0, CmdVersion, nullptr},
    {"set-id", "NEW", "give module --id the ID NEW (" + IdRange() + "), unless NEW answers already",
     1, CmdSetId,
     SetIdDetails},
    {"set-baud", "CODE", "set the module's line speed by code: " + SpeedCodes(), 1,
     CmdSetBaud, SetBaudDetails},
    {"save-flash", "", "make the module store its settings in its flash memory", 0, CmdSaveFlash,
     nullptr},
    {"params", "save|load FILE",
     "save the module's settings to an INI file, or take port, speed and module from one", 2,
     CmdParams, ParamsDetails},
};

// Also finds the help row, which has no handler, so a result that is not null does not yet mean
// the command can be run.
const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// --channel picks the channel of get and set; every other command either
// names its channel itself (switch CH) or covers all four.
bool TakesChannelOption(const CommandRow& c) { return c.run == CmdGet || c.run == CmdSet; }

std::string Synopsis(const CommandRow& c) {
  // The separating space is added only when the row has arguments: "ping" stays bare, while set
  // becomes "set SETTING VALUE".
  return std::string(c.name) + (*c.args ? " " : "") + c.args;
}

}  // namespace

std::string HelpText() {
  std::string text =
      "usage: corvane [--port PORT] [--baud RATE] [--id ID] [--channel CH] [--json] COMMAND [ARGS]\n"
      "       corvane help COMMAND\n"
      "\n"
      "Talks to four-channel light controllers on a serial line. Each run opens the\n"
      "port, does one command and closes it again; nothing is kept between runs.\n"
      "\n"
      "options (anywhere on the line):\n"
#ifdef _WIN32
      "  --port PORT   a port number N (default 1): COM<N>; or a port name (COM12);\n"
      "                or tcp://HOST:PORT, a serial server's raw TCP port (its own\n"
      "                speed applies)\n"
#else
      "  --port PORT   a port number N (default 1): $CORVANE_PORT_DIR/COM<N> when\n"
      "                CORVANE_PORT_DIR is set, else /dev/ttyS<N-1>; or a device path\n"
      "                (/dev/ttyUSB0, /dev/serial/by-id/...); or tcp://HOST:PORT, a\n"
      "                serial server's raw TCP port (its own speed applies)\n"
#endif
      "  --baud RATE   line speed in bit/s: " + SpeedList() + " (default 9600)\n"
      "  --id ID       module the command addresses, " + IdRange() + " (default 10)\n"
      "  --channel CH  only channel CH (0-3) for get and set (default: all four)\n"
      "  --json        print one JSON object on stdout, also on failure\n"
      "  --help, --version\n"
      "\ncommands:\n";
  for (const CommandRow& c : kCommands) {
    std::string head = Synopsis(c);
    // Pads the synopsis to 26 characters so that the descriptions line up. The size + 1 matters
    // for a synopsis of 26 or more: it still gets one space, where a plain resize to 26 would cut
    // it short or leave no gap.
    head.resize(std::max<size_t>(head.size() + 1, 26), ' ');
    text += "  " + head + c.help + "\n";
  }
  text += "\n" + SettingsHelp() +
          "\nexit status: 0 done, 1 module did not answer or refused, 2 bad command line,\n"
          "  3 port could not be opened, 4 parameter file could not be read or written,\n"
          "  5 standard output could not be written\n";
  return text;
}

// An unknown name gives an empty optional, which leaves it to the caller to report. The help row
// is found like any other, since its handler is not needed here.
std::optional<std::string> CommandHelp(const std::string& name) {
  const CommandRow* c = FindCommand(name);
  if (!c) return std::nullopt;
  std::string text = "usage: corvane [OPTIONS] " + Synopsis(*c) + "\n" + c->help + "\n";
  if (c->details) text += "\n" + c->details();
  return text;
}

std::optional<Failure> RunCommand(const Options& o, Output& out) {
  // Has to come first: the code below reads words[0] and takes the arguments from begin() + 1, and
  // both need at least one word.
  if (o.words.empty()) return Usage("no command given (try corvane --help)");
  const CommandRow* command = FindCommand(o.words[0]);
  if (!command || !command->run)
    return Usage("unknown command \"" + o.words[0] + "\" (try corvane --help)");
  // An option the command would ignore is refused instead, so that "--channel 2 all-off" does not
  // switch off all four channels. For switch the message adds where the channel belongs.
  if (o.channel && !TakesChannelOption(*command))
    return Usage(std::string(command->name) + " does not take --channel (only get and set do)" +
                 (command->run == CmdSwitch ? ": give the channel as CH, switch CH STATE" : ""));
  std::vector<std::string> args(o.words.begin() + 1, o.words.end());
  if (args.size() != command->argCount) return Usage("usage: corvane " + Synopsis(*command));
  // The Context refers to the local args, which lives until the handler has returned. The Context
  // is then destroyed, which closes the line after success and failure alike.
  Context c{o, out, args, ResolvePort(o.port)};
  return command->run(c);
}

}  // namespace corvane::cli
