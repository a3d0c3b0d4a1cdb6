/*
 * Turns the command line into a CommandLine and prints the help, both from one table, kOptions.
 * ParseCommandLine looks each argument up there, finds its value and hands it to the entry's apply
 * function, which checks the text and stores the result. The small parsers at the top do the
 * checking and report failure by returning false; the error text is put together in
 * ParseCommandLine alone. A new option therefore needs just a table entry, and HelpText lists it
 * by itself.
 */
#include "sim/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>

namespace corvane::sim {
namespace {

using std::chrono::microseconds;

// Whole string as a number in [lo, hi]; base 0 takes 0x12 as well as 18.
bool ToInt(const std::string& text, long lo, long hi, long* out) {
  // strtol would turn an empty string into 0 with end at the terminator, which the checks below
  // would let through.
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  // Base 0 also means that a leading zero is octal: "010" is 8.
  long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ToDouble(const std::string& text, double lo, double hi, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The finite test is needed for "nan", which passes both range comparisons because each of them
  // is false.
  if (*end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "3,10" -> {3, 10}, each in [lo, hi].
bool ToIntList(const std::string& text, long lo, long hi, std::vector<long>* out) {
  out->clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    long v;
    if (!ToInt(item, lo, hi, &v)) return false;
    out->push_back(v);
  }
  // getline yields no item after a final comma, so "3," has to be caught here; in "3,,10" the
  // empty item already fails in ToInt. back() is reached only with a non-empty list, hence a
  // non-empty text.
  return !out->empty() && text.back() != ',';
}

// Accepts 0 to one hour, fractions included: "1.5" becomes 1500 microseconds.
bool Milliseconds(const std::string& text, microseconds* out) {
  double ms;
  if (!ToDouble(text, 0, 3600e3, &ms)) return false;
  *out = microseconds(std::llround(ms * 1000));
  return true;
}

bool Probability(const std::string& text, double* out) { return ToDouble(text, 0, 1, out); }

// "1 to 31"
std::string IdRangeText() {
  return std::to_string(kFirstModuleId) + " to " + std::to_string(kLastModuleId);
}

// "2400, 9600 (default), 38400 or 115200"
std::string SpeedListText() {
  // Taken from a default PtyLineConfig, so the speed marked in the help follows the
  // configuration's own default.
  const int factory = LineSpeedOf(PtyLineConfig{}.baudCode);
  std::string text;
  for (int code = 0; code <= kLastSpeedCode; ++code) {
    if (code > 0) text += code == kLastSpeedCode ? " or " : ", ";
    text += std::to_string(kLineSpeeds[code]) + (kLineSpeeds[code] == factory ? " (default)" : "");
  }
  return text;
}

// One row of the option table. apply returns false for a value it refuses; the flags' functions
// return the true they have just assigned, which counts as success.
struct Option {
  const char* name;
  const char* value;  // nullptr: a flag without a value
  std::string help;   // empty: an alias, not listed
  bool (*apply)(CommandLine& c, const std::string& v);
};

// The order here is the order in the help. Some help texts are built by IdRangeText and
// SpeedListText when the table is initialised.
const Option kOptions[] = {
    {"--link", "PATH", "link the line's terminal at PATH, e.g. $CORVANE_PORT_DIR/COM3 (required)",
     [](CommandLine& c, const std::string& v) {
       c.config.link = v;
       return !v.empty();
     }},
    {"--modules", "IDS",
     "factory IDs of the modules on the line, " + IdRangeText() + ", each once (default 10), e.g. 3,10",
     [](CommandLine& c, const std::string& v) {
       // Duplicates are looked for among the parsed numbers, not the texts, so "3,0x3" is refused
       // as well.
       std::vector<long> ids;
       if (!ToIntList(v, kFirstModuleId, kLastModuleId, &ids)) return false;
       // Two modules on one ID would answer together.
       if (std::set<long>(ids.begin(), ids.end()).size() != ids.size()) return false;
       c.config.modules.assign(ids.begin(), ids.end());
       return true;
     }},
    {"--flash", "DIR", "keep each module's flash in DIR/module-<ID>.flash; modules start from it",
     [](CommandLine& c, const std::string& v) {
       c.config.flashDir = v;
       return !v.empty();
     }},
    {"--speed", "BPS", "factory line speed: " + SpeedListText() + " bit/s",
     [](CommandLine& c, const std::string& v) {
       long bps;
       // The range check comes first, so that the value fits an int before it is looked up.
       if (!ToInt(v, 1, 1000000, &bps) || LineSpeedCode(int(bps)) < 0) return false;
       c.config.baudCode = LineSpeedCode(int(bps));
       return true;
     }},
    {"--manu-info", "B,V,R,Y,M,D,N",
     "manufacturing record: board number, version, revision, year, month, day, batch "
     "(default 1234,1,2,2024,6,25,300)",
     [](CommandLine& c, const std::string& v) {
       std::vector<long> f;
       if (!ToIntList(v, 0, 65535, &f) || f.size() != 7) return false;
       // These limits keep each value within its one-byte field. The year is stored as an offset
       // from 2000, so 2024 becomes 24 and 2255 is the last that fits. The two 16-bit numbers are
       // already bounded by the list's own range.
       if (f[1] > 255 || f[2] > 255 || f[3] < 2000 || f[3] > 2255 || f[4] > 255 || f[5] > 255)
         return false;
       ModuleIdentity& i = c.config.identity;
       i.boardNumber = uint16_t(f[0]);
       i.boardVersion = uint8_t(f[1]);
       i.boardRevision = uint8_t(f[2]);
       i.yearSince2000 = uint8_t(f[3] - 2000);
       i.month = uint8_t(f[4]);
       i.day = uint8_t(f[5]);
       i.batchNumber = uint16_t(f[6]);
       return true;
     }},
    {"--soft-version", "V,R", "software version bytes (default 1,5)",
     [](CommandLine& c, const std::string& v) {
       std::vector<long> f;
       if (!ToIntList(v, 0, 255, &f) || f.size() != 2) return false;
       c.config.identity.softVersion = uint8_t(f[0]);
       c.config.identity.softRevision = uint8_t(f[1]);
       return true;
     }},
    {"--pld-version", "N", "PLD version byte (default 0x12)",
     [](CommandLine& c, const std::string& v) {
       long n;
       if (!ToInt(v, 0, 255, &n)) return false;
       c.config.identity.pldVersion = uint8_t(n);
       return true;
     }},
    {"--latency", "MS", "reply latency after the request, milliseconds (default 0)",
     [](CommandLine& c, const std::string& v) {
       return Milliseconds(v, &c.config.faults.latency);
     }},
    {"--jitter", "MS", "up to this much more latency, uniformly drawn",
     [](CommandLine& c, const std::string& v) { return Milliseconds(v, &c.config.faults.jitter); }},
    {"--wire-timing", nullptr, "bytes take 10 bit times each at the line speed, both ways",
     [](CommandLine& c, const std::string&) { return c.config.faults.wireTiming = true; }},
    {"--drop", "P", "probability that a reply is not sent",
     [](CommandLine& c, const std::string& v) { return Probability(v, &c.config.faults.drop); }},
    {"--corrupt", "P", "probability of a wrong checksum",
     [](CommandLine& c, const std::string& v) { return Probability(v, &c.config.faults.corrupt); }},
    {"--short", "P", "probability that a reply stops before its checksum",
     [](CommandLine& c, const std::string& v) {
       return Probability(v, &c.config.faults.shortReply);
     }},
    {"--late", "P", "probability that a reply comes --late-by later",
     [](CommandLine& c, const std::string& v) { return Probability(v, &c.config.faults.late); }},
    {"--late-by", "MS", "how much later a late reply comes (default 1500)",
     [](CommandLine& c, const std::string& v) {
       microseconds us;
       if (!Milliseconds(v, &us)) return false;
       // The cast drops a fraction of a millisecond: "1500.7" gives 1500.
       c.config.faults.lateBy = std::chrono::duration_cast<std::chrono::milliseconds>(us);
       return true;
     }},
    {"--noise", "P", "probability of 1 to 8 stray bytes (never \"$\") before a reply",
     [](CommandLine& c, const std::string& v) { return Probability(v, &c.config.faults.noise); }},
    {"--wrong-id", "P", "probability that a reply carries another module's ID",
     [](CommandLine& c, const std::string& v) { return Probability(v, &c.config.faults.wrongId); }},
    {"--seed", "N", "seed of the fault and jitter draws (default 1)",
     [](CommandLine& c, const std::string& v) {
       long n;
       // Negative seeds are refused, so the conversion to unsigned cannot wrap.
       if (!ToInt(v, 0, std::numeric_limits<long>::max(), &n)) return false;
       c.config.faults.seed = uint64_t(n);
       return true;
     }},
    {"--daemon", nullptr,
     "go to the background once the link is there; print the process ID and exit",
     [](CommandLine& c, const std::string&) { return c.daemon = true; }},
    {"-v", nullptr, "log every frame in hex with its meaning (also --verbose); with --daemon on stderr",
     [](CommandLine& c, const std::string&) { return c.verbose = true; }},
    {"--verbose", nullptr, "",
     [](CommandLine& c, const std::string&) { return c.verbose = true; }},
    {"--help", nullptr, "show this text (also -h)",
     [](CommandLine& c, const std::string&) { return c.help = true; }},
    {"-h", nullptr, "", [](CommandLine& c, const std::string&) { return c.help = true; }},
};

// Names must match exactly; abbreviations are unknown options.
const Option* Find(const std::string& name) {
  for (const Option& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

// Parsing starts at argv[0], so the caller passes the arguments without the program name. On
// failure, options before the bad one have already been stored in `out`. When an option with a
// value is repeated, the last one wins.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i], value;
    bool inlineValue = false;
    // Only names with two dashes are split, and at the first "=": "--link=/tmp/a=b" gives the
    // value "/tmp/a=b", while "-v=1" stays whole and is unknown.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      inlineValue = true;
    }
    const Option* o = Find(arg);
    if (!o) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    // inlineValue rather than an empty value decides, so "--daemon=" is refused too.
    if (!o->value && inlineValue) {
      error = "option '" + arg + "' takes no value";
      return false;
    }
    if (o->value && !inlineValue) {
      if (i + 1 >= argc) {
        error = "option '" + arg + "' needs a value (" + o->value + ")";
        return false;
      }
      // The next argument is the value whatever it looks like: in "--latency -1" the "-1" reaches
      // Milliseconds and fails its range. Advancing i keeps it from being read as an option.
      value = argv[++i];
    }
    if (!o->apply(out, value)) {
      error = "bad value '" + value + "' for " + arg + ": " + o->help;
      return false;
    }
  }
  // Checked after the loop because the link may come anywhere. A request for help needs no link,
  // but a bad option beside it still fails above.
  if (!out.help && out.config.link.empty()) {
    error = "--link PATH is required";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::string text =
      "Usage: corvane-sim --link PATH [options]\n"
      "Simulates a line of light-controller modules on a pseudo-terminal linked at PATH.\n"
      "Point the library at it with CORVANE_PORT_DIR (port n opens $CORVANE_PORT_DIR/COM<n>).\n"
      "Stops cleanly on Ctrl-C (SIGINT) or SIGTERM and removes the link.\n\nOptions:\n";
  for (const Option& o : kOptions) {
    if (o.help.empty()) continue;
    std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    // Help starts in column 24. "  --link PATH" has 13 characters and is padded; "  --manu-info
    // B,V,R,Y,M,D,N" has 27, so its help moves to a line of its own. At exactly 24 the line breaks
    // too, or name and help would touch.
    if (left.size() < 24)
      left.resize(24, ' ');
    else
      left += "\n" + std::string(24, ' ');
    text += left + o.help + "\n";
  }
  text +=
      "\nExample:\n"
      "  mkdir -p /tmp/ports\n"
      "  sim=$(corvane-sim --daemon --link /tmp/ports/COM3 --modules 3,10)\n"
      "  CORVANE_PORT_DIR=/tmp/ports <program using port 3>\n"
      "  kill $sim\n";
  return text;
}

}  // namespace corvane::sim
