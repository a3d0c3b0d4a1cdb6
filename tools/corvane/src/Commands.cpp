#include "Commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "Corvane.h"

namespace corvane::cli {

namespace {

using Result = std::optional<Failure>;

Failure Usage(const std::string& message) { return {kUsage, {"usage", message}}; }

// ---- Channel settings: one row per name the tool takes after get/set ----

struct Setting {
  const char* name;
  const char* unit;  // for text output; "" for none
  int max;           // the tool refuses larger values rather than let the library cut them
  int (*get)(int, int, int*);
  int (*set)(int, int, int);
};

constexpr Setting kSettings[] = {
    {"intensity", "", 255, KQ_MVD_Light_Get_Intensity, KQ_MVD_Light_Set_Intensity},
    {"current", "", 65535, KQ_MVD_Light_Get_CurrentOut, KQ_MVD_Light_Set_CurrentOut},
    {"delay", " us", 65535, KQ_MVD_Light_Get_TriggerDelay, KQ_MVD_Light_Set_TriggerDelay},
    {"duration", " us", 65535, KQ_MVD_Light_Get_StrobeDuration, KQ_MVD_Light_Set_StrobeDuration},
    {"mode", "", 4, KQ_MVD_Light_GetCHMode, KQ_MVD_Light_SetCHMode},
};

// Line speed (bit/s) of each line-speed code.
constexpr int kSpeeds[] = {2400, 9600, 38400, 115200};

// The control modes by number, as the dialog program names them.
constexpr const char* kModeNames[] = {"PWM", "Soft STROBE", "上升沿", "下降沿", "电平触发"};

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

std::vector<int> Channels(const Options& o) {
  if (o.channel) return {*o.channel};
  return {0, 1, 2, 3};
}

std::string Describe(const Setting& s, int value) {
  std::string text = std::to_string(value) + s.unit;
  if (s.get == KQ_MVD_Light_GetCHMode && value >= 0 && value < 5)
    text += std::string(" (") + kModeNames[value] + ")";
  return text;
}

// ---- Port ----

// Sets port number and line speed without sending anything: the library
// takes both from a parameter file, so the tool hands it a temporary one.
bool ConfigurePort(const Options& o) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/corvane-XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  std::string ini = "[SlaveIP=" + std::to_string(o.id) + "]\nCOM=" + std::to_string(o.port) +
                    "\nBaudrate=" + std::to_string(o.baud) + "\nDesID=" + std::to_string(o.id) +
                    "\n";
  bool written = ::write(fd, ini.data(), ini.size()) == static_cast<ssize_t>(ini.size());
  ::close(fd);
  if (written) KQ_MVD_LoadLightParam(o.id, name.data());
  ::unlink(name.data());
  return written;
}

Result OpenPort(const Options& o) {
  if (!ConfigurePort(o))
    return Failure{kPortFailed, {"open-failed", "cannot write a temporary file in $TMPDIR or /tmp"}};
  if (KQ_MVD_ComPort_Connect()) return std::nullopt;
  return Failure{kPortFailed, DiagnoseOpenFailure(o.port, o.baud)};
}

int CurrentPort() {
  int port = 0;
  KQ_MVD_Light_Get_PortNum_Config(&port);
  return port;
}

Failure NoAnswer(int moduleId) { return {kFailed, DiagnoseNoAnswer(CurrentPort(), moduleId)}; }

// 1 from the library, else "no answer from module N".
Result Check(int result, int moduleId) {
  if (result) return std::nullopt;
  return NoAnswer(moduleId);
}

// ---- Parameter files ----

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The value of key in [section], "" when the key is empty; nullopt when the
// section or key is missing. With an empty key: whether the section exists.
std::optional<std::string> IniValue(const std::string& file, const std::string& section,
                                    const std::string& key) {
  std::ifstream in(file);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (!t.empty() && t.front() == '[') {
      auto close = t.find(']');
      inSection = close != std::string::npos && SameText(Trim(t.substr(1, close - 1)), section);
      if (inSection && key.empty()) return std::string();
      continue;
    }
    auto eq = t.find('=');
    if (inSection && eq != std::string::npos && SameText(Trim(t.substr(0, eq)), key))
      return Trim(t.substr(eq + 1));
  }
  return std::nullopt;
}

std::string SectionOf(int id) { return "SlaveIP=" + std::to_string(id); }

Failure FileProblem(const std::string& file, const std::string& what) {
  return {kFileFailed, {"file", file + ": " + what}};
}

// ---- Commands ----

struct Context {
  const Options& o;
  Output& out;
  const std::vector<std::string>& args;  // words after the command name
  // Commands check their arguments first, then open the port.
  Result Open() const { return OpenPort(o); }
};

Result Ping(Context& c, int id) {
  KQ_MVD_Light_Slave_Connect(id);
  if (!KQ_MVD_Slave_ConnectSts()) return NoAnswer(id);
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
  auto id = ParseInt(c.args[0]);
  if (!id || *id < 1 || *id > 31) return Usage("connect takes a module ID from 1 to 31");
  if (auto f = c.Open()) return f;
  return Ping(c, *id);
}

// Shows how far a scan has got while the library pings the 31 IDs, on a
// terminal only. The library scans in one call, so the ID is estimated from
// the time a silent ID takes (about 0.2 s).
class ScanProgress {
 public:
  ScanProgress() {
    if (::isatty(STDERR_FILENO)) thread_ = std::thread([this] { Run(); });
  }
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
      int id = std::min(31, 1 + static_cast<int>(s / 0.21));
      std::string bar(31, '.');
      bar.replace(0, id, id, '#');
      std::fprintf(stderr, "\rscanning module IDs 1-31 [%s] ~%d/31 %.1f s", bar.c_str(), id, s);
      std::fflush(stderr);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

Result CmdScan(Context& c) {
  if (auto f = c.Open()) return f;
  int ids[31] = {};
  int count = 0;
  {
    ScanProgress progress;
    KQ_MVD_Light_Get_AllSlaveIP(ids, &count);
  }
  std::vector<int> found(ids, ids + std::clamp(count, 0, 31));
  c.out.Field("ids", found);
  c.out.Field("count", static_cast<int>(found.size()));
  for (int id : found) c.out.Line("module " + std::to_string(id));
  if (found.empty()) {
    Diagnosis d = DiagnoseNoAnswer(CurrentPort(), 0);
    if (d.reason == "no-answer") d.message = "no module answered on " + DevicePathOf(CurrentPort());
    return Failure{kFailed, d};
  }
  return std::nullopt;
}

Result CmdGet(Context& c) {
  const Setting* s = FindSetting(c.args[0]);
  if (!s) return Usage("get takes one of: " + SettingNames());
  if (auto f = c.Open()) return f;
  std::vector<int> values;
  for (int ch : Channels(c.o)) {
    int value = 0;
    if (auto f = Check(s->get(c.o.id, ch, &value), c.o.id)) return f;
    values.push_back(value);
    c.out.Line("CH" + std::to_string(ch) + " " + s->name + " " + Describe(*s, value));
  }
  c.out.Field("id", c.o.id);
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
  if (!value || *value > s->max)
    return Usage(std::string(s->name) + " takes a number from 0 to " + std::to_string(s->max) +
                 ", not \"" + c.args[1] + "\"");
  if (auto f = c.Open()) return f;
  for (int ch : Channels(c.o)) {
    if (auto f = Check(s->set(c.o.id, ch, *value), c.o.id)) return f;
    c.out.Line("CH" + std::to_string(ch) + " " + s->name + " set to " + Describe(*s, *value));
  }
  c.out.Field("id", c.o.id);
  if (c.o.channel) c.out.Field("channel", *c.o.channel);
  c.out.Field(s->name, *value);
  return std::nullopt;
}

struct SwitchState {
  const char* name;
  int state;
};
constexpr SwitchState kSwitchStates[] = {{"off", 0}, {"on", 1}, {"strobe", 2}};

Result CmdSwitch(Context& c) {
  auto ch = ParseInt(c.args[0]);
  if (!ch || *ch > 3) return Usage("switch takes a channel from 0 to 3, then off, on or strobe");
  std::optional<int> state = ParseInt(c.args[1]);
  for (const SwitchState& s : kSwitchStates)
    if (c.args[1] == s.name) state = s.state;
  if (!state || *state > 2) return Usage("switch state is off, on or strobe (or 0, 1, 2)");
  if (auto f = c.Open()) return f;
  if (auto f = Check(KQ_MVD_Light_SetChStsOnOff(c.o.id, *ch, *state), c.o.id)) return f;
  c.out.Field("id", c.o.id);
  c.out.Field("channel", *ch);
  c.out.Field("state", *state);
  c.out.Line("CH" + std::to_string(*ch) + " switched " + kSwitchStates[*state].name);
  return std::nullopt;
}

Result SwitchAll(Context& c, int state) {
  if (auto f = c.Open()) return f;
  if (auto f = Check(KQ_MVD_Light_Set_AllChStsOnOff(c.o.id, state), c.o.id)) return f;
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
  if (auto f = Check(KQ_MVD_Light_Get_AllChStsOnOff(c.o.id, &status), c.o.id)) return f;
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
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%02d", version, revision);
  return buf;
}

Result CmdInfo(Context& c) {
  int board = 0, year = 0, batch = 0, baudCode = 0, commMode = 0;
  unsigned char version = 0, revision = 0, month = 0, day = 0;
  if (auto f = c.Open()) return f;
  if (auto f = Check(KQ_MVD_Light_Get_ManuInfo(c.o.id, &board, &version, &revision, &year, &month,
                                               &day, &batch),
                     c.o.id))
    return f;
  if (auto f = Check(KQ_MVD_Light_Get_Baudrate(c.o.id, &baudCode), c.o.id)) return f;
  if (auto f = Check(KQ_MVD_Light_Get_CommMod(c.o.id, &commMode), c.o.id)) return f;
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
  std::string speed = baudCode >= 0 && baudCode < 4 ? std::to_string(kSpeeds[baudCode]) + " bit/s"
                                                    : "unknown speed";
  c.out.Field("id", c.o.id);
  c.out.Field("board_number", board);
  c.out.Field("hardware_version", Version(version, revision));
  c.out.Field("manufactured", std::string(date));
  c.out.Field("batch", batch);
  c.out.Field("baud_code", baudCode);
  c.out.Field("comm_mode", commMode);
  c.out.Line("board number      " + std::to_string(board));
  c.out.Line("hardware version  " + Version(version, revision));
  c.out.Line("manufactured      " + std::string(date));
  c.out.Line("batch             " + std::to_string(batch));
  c.out.Line("line speed code   " + std::to_string(baudCode) + " (" + speed + ")");
  c.out.Line("comm mode         " + std::to_string(commMode));
  return std::nullopt;
}

Result CmdVersion(Context& c) {
  unsigned char version = 0, revision = 0, pld = 0;
  if (auto f = c.Open()) return f;
  if (auto f = Check(KQ_MVD_Light_Get_CurrentVer(c.o.id, &version, &revision, &pld), c.o.id))
    return f;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", pld);
  c.out.Field("id", c.o.id);
  c.out.Field("software_version", Version(version, revision));
  c.out.Field("pld_version", static_cast<int>(pld));
  c.out.Line("software version  " + Version(version, revision));
  c.out.Line("PLD version       " + std::string(hex));
  return std::nullopt;
}

Result CmdSetId(Context& c) {
  auto id = ParseInt(c.args[0]);
  if (!id || *id < 1 || *id > 31) return Usage("set-id takes the new module ID, 1 to 31");
  if (auto f = c.Open()) return f;
  if (auto f = Check(KQ_MVD_Light_Set_SlaveIP(c.o.id, *id), c.o.id)) return f;
  c.out.Field("id", c.o.id);
  c.out.Field("new_id", *id);
  c.out.Line("module " + std::to_string(c.o.id) + " is now module " + std::to_string(*id));
  return std::nullopt;
}

Result CmdSetBaud(Context& c) {
  auto code = ParseInt(c.args[0]);
  if (!code || *code > 3)
    return Usage("set-baud takes a line-speed code: 0 (2400), 1 (9600), 2 (38400), 3 (115200)");
  if (auto f = c.Open()) return f;
  if (auto f = Check(KQ_MVD_Light_Set_Baudrate(c.o.id, *code), c.o.id)) return f;
  int speed = kSpeeds[*code];
  c.out.Field("id", c.o.id);
  c.out.Field("baud_code", *code);
  c.out.Field("baud", speed);
  c.out.Line("module " + std::to_string(c.o.id) + " now talks at " + std::to_string(speed) +
             " bit/s: use --baud " + std::to_string(speed) + " from now on");
  return std::nullopt;
}

Result CmdSaveFlash(Context& c) {
  if (auto f = c.Open()) return f;
  if (auto f = Check(KQ_MVD_Light_SaveParamToFlash(c.o.id), c.o.id)) return f;
  c.out.Field("id", c.o.id);
  c.out.Line("module " + std::to_string(c.o.id) + " stored its settings in flash");
  return std::nullopt;
}

// The library always reports success for parameter files, so the tool
// checks the module first and the file afterwards.
Result ParamsSave(Context& c, const std::string& file) {
  if (auto f = c.Open()) return f;
  KQ_MVD_Light_Slave_Connect(c.o.id);
  if (!KQ_MVD_Slave_ConnectSts()) return NoAnswer(c.o.id);
  errno = 0;
  if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
    return FileProblem(file, std::strerror(errno));
  KQ_MVD_SaveLightParam(c.o.id, file.c_str());
  if (!IniValue(file, SectionOf(c.o.id), "")) {
    // Tell why the library could not write it.
    std::string dir = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
    if (dir.empty()) dir = "/";
    const char* why = ::access(dir.c_str(), W_OK) != 0 ? std::strerror(errno) : "not written";
    return FileProblem(file, why);
  }
  c.out.Field("id", c.o.id);
  c.out.Field("file", file);
  c.out.Line("settings of module " + std::to_string(c.o.id) + " saved to " + file);
  return std::nullopt;
}

Result ParamsLoad(Context& c, const std::string& file) {
  if (::access(file.c_str(), R_OK) != 0) return FileProblem(file, std::strerror(errno));
  if (!IniValue(file, SectionOf(c.o.id), ""))
    return FileProblem(file, "no section [" + SectionOf(c.o.id) + "]");
  KQ_MVD_LoadLightParam(c.o.id, file.c_str());
  int port = CurrentPort();
  int baud = ParseInt(IniValue(file, SectionOf(c.o.id), "Baudrate").value_or("9600")).value_or(0);
  if (!KQ_MVD_ComPort_Connect()) return Failure{kPortFailed, DiagnoseOpenFailure(port, baud)};
  int id = ParseInt(IniValue(file, SectionOf(c.o.id), "DesID").value_or("")).value_or(c.o.id) & 0xFF;
  if (!KQ_MVD_Slave_ConnectSts()) return NoAnswer(id);
  c.out.Field("file", file);
  c.out.Field("port", port);
  c.out.Field("baud", baud);
  c.out.Field("id", id);
  c.out.Line("loaded " + file + ": port " + std::to_string(port) + ", " + std::to_string(baud) +
             " bit/s; module " + std::to_string(id) + " answers");
  return std::nullopt;
}

Result CmdParams(Context& c) {
  if (c.args[0] == "save") return ParamsSave(c, c.args[1]);
  if (c.args[0] == "load") return ParamsLoad(c, c.args[1]);
  return Usage("params takes save FILE or load FILE");
}

struct CommandRow {
  const char* name;
  const char* args;
  const char* help;
  size_t argCount;
  Result (*run)(Context&);
};

constexpr CommandRow kCommands[] = {
    {"scan", "", "list the module IDs (1-31) that answer; takes about 6.5 s", 0, CmdScan},
    {"ping", "", "check that module --id answers", 0, CmdPing},
    {"connect", "ID", "check that module ID answers (same as --id ID ping)", 1, CmdConnect},
    {"get", "SETTING", "read a setting of every channel, or of --channel", 1, CmdGet},
    {"set", "SETTING VALUE", "write a setting to every channel, or to --channel", 2, CmdSet},
    {"switch", "CH STATE", "switch channel CH (0-3) off, on or strobe", 2, CmdSwitch},
    {"all-on", "", "switch all four channels on", 0, CmdAllOn},
    {"all-off", "", "switch all four channels off", 0, CmdAllOff},
    {"status", "", "which channels are on", 0, CmdStatus},
    {"info", "", "manufacturing record, line-speed code and communication mode", 0, CmdInfo},
    {"version", "", "software and PLD version of the module", 0, CmdVersion},
    {"set-id", "NEW", "give module --id the ID NEW (1-31)", 1, CmdSetId},
    {"set-baud", "CODE", "set the module's line speed: 0 2400, 1 9600, 2 38400, 3 115200", 1,
     CmdSetBaud},
    {"save-flash", "", "make the module store its settings in its flash memory", 0, CmdSaveFlash},
    {"params", "save|load FILE",
     "save the module's settings to an INI file, or take port, speed and module from one", 2,
     CmdParams},
};

}  // namespace

std::string HelpText() {
  std::string text =
      "usage: corvane [--port N] [--baud RATE] [--id ID] [--channel CH] [--json] COMMAND [ARGS]\n"
      "\n"
      "Talks to four-channel light controllers on a serial line. Each run opens the\n"
      "port, does one command and closes it again; nothing is kept between runs.\n"
      "\n"
      "options:\n"
      "  --port N      serial port number (default 1): $CORVANE_PORT_DIR/COM<N> when\n"
      "                CORVANE_PORT_DIR is set, else /dev/ttyS<N-1>\n"
      "  --baud RATE   line speed in bit/s (default 9600)\n"
      "  --id ID       module the command addresses, 1-31 (default 10)\n"
      "  --channel CH  only channel CH (0-3) for get and set (default: all four)\n"
      "  --json        print one JSON object on stdout, also on failure\n"
      "  --help, --version\n"
      "\ncommands:\n";
  for (const CommandRow& c : kCommands) {
    std::string head = std::string(c.name) + (*c.args ? " " : "") + c.args;
    head.resize(std::max<size_t>(head.size() + 1, 26), ' ');
    text += "  " + head + c.help + "\n";
  }
  text += "\nsettings for get/set: " + SettingNames() +
          "\n  intensity 0-255; current, delay and duration 0-65535 (delay and duration\n"
          "  in microseconds); mode 0 PWM, 1 Soft STROBE, 2 rising edge, 3 falling edge,\n"
          "  4 level trigger\n"
          "\nexit status: 0 done, 1 module did not answer, 2 bad command line,\n"
          "  3 port could not be opened, 4 parameter file could not be read or written\n";
  return text;
}

std::optional<Failure> RunCommand(const Options& o, Output& out) {
  if (o.words.empty()) return Usage("no command given (try corvane --help)");
  const CommandRow* command = nullptr;
  for (const CommandRow& c : kCommands)
    if (o.words[0] == c.name) command = &c;
  if (!command) return Usage("unknown command \"" + o.words[0] + "\" (try corvane --help)");
  std::vector<std::string> args(o.words.begin() + 1, o.words.end());
  if (args.size() != command->argCount)
    return Usage(std::string("usage: corvane ") + command->name + (*command->args ? " " : "") + command->args);
  Context c{o, out, args};
  Result result = command->run(c);
  KQ_MVD_Light_Disconnect();
  return result;
}

}  // namespace corvane::cli
