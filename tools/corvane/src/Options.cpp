#include "Options.h"

#include <charconv>
#include <string_view>

#include "Port.h"
#include "corvane/line.hpp"

namespace corvane::cli {

std::optional<int> ParseInt(const std::string& text, bool allowMinus) {
  if (text.empty() || (!allowMinus && text[0] == '-')) return std::nullopt;
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end) return std::nullopt;
  return value;
}

std::string SpeedList() {
  std::string list;
  for (int code = 0; code < CORVANE_SPEED_CODES; ++code)
    list += (code == 0 ? "" : code == CORVANE_SPEED_CODES - 1 ? " or " : ", ") + std::to_string(line_speeds[code]);
  return list;
}

namespace {

// Port numbers as the exports take them; above that no adapter is numbered.
constexpr int kLastPortNumber = 255;

// "tcp://HOST:PORT" with a host and a TCP port number; "" when it is one.
std::string TcpUrlProblem(const std::string& url) {
  const std::string rest = url.substr(std::string_view(CORVANE_TCP_SCHEME).size());
  const size_t colon = rest.rfind(':');
  const bool hasPort = colon != std::string::npos && colon > 0 && rest.substr(0, colon) != "[]";
  const int port = hasPort ? ParseInt(rest.substr(colon + 1)).value_or(0) : 0;
  if (port < 1 || port > 65535)
    return "--port tcp://HOST:PORT takes a host and a TCP port from 1 to 65535, not \"" + url + "\"";
  return "";
}

bool LooksNumeric(const std::string& text) {
  size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// An option's value is a problem when it cannot be taken: "" when it is fine.
std::string TakeValue(const std::string& name, const std::string& value, Options& o) {
  auto range = [&](int min, int max, int& field) -> std::string {
    auto n = ParseInt(value);
    if (!n || *n < min || *n > max)
      return name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
             ", not \"" + value + "\"";
    field = *n;
    return "";
  };
  if (name == "--id") return range(CORVANE_FIRST_MODULE_ID, CORVANE_LAST_MODULE_ID, o.id);
  if (name == "--channel") {
    int channel = 0;
    std::string problem = range(0, 3, channel);
    if (problem.empty()) o.channel = channel;
    return problem;
  }
  if (name == "--baud") {
    auto n = ParseInt(value);
    if (!n || line_speed_code(*n) < 0) return "--baud takes " + SpeedList() + ", not \"" + value + "\"";
    o.baud = *n;
    return "";
  }
  // --port: a number, else a device path or a tcp:// URL for the library.
  if (value.empty()) return "--port needs a value";
  if (LooksNumeric(value)) {
    int ignored = 0;
    if (!range(1, kLastPortNumber, ignored).empty())
      return "--port takes a port number from 1 to " + std::to_string(kLastPortNumber) +
             ", a device path or tcp://HOST:PORT, not \"" + value + "\"";
  }
  if (IsTcpUrl(value)) {
    if (std::string problem = TcpUrlProblem(value); !problem.empty()) return problem;
  }
  o.port = value;
  return "";
}

bool IsOptionWord(const std::string& arg) {
  // "-1" is a value (set delay -1 is refused as a value, not as an option).
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  error.clear();
  auto fail = [&error](std::string message) {
    if (error.empty()) error = std::move(message);
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      for (++i; i < argc; ++i) options.words.emplace_back(argv[i]);
      break;
    }
    if (!IsOptionWord(arg)) {
      options.words.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    bool* flag = name == "--json"                      ? &options.json
                 : name == "--help" || name == "-h"    ? &options.help
                 : name == "--version"                 ? &options.version
                                                       : nullptr;
    if (flag) {
      if (inlineValue) fail(name + " takes no value");
      else *flag = true;
      continue;
    }
    if (name != "--port" && name != "--baud" && name != "--id" && name != "--channel") {
      fail("unknown option " + name + " (try corvane --help)");
      continue;
    }
    if (!inlineValue) {
      // The next word is the value unless it is the next option.
      if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) {
        fail(name + " needs a value");
        continue;
      }
      value = argv[++i];
    }
    if (std::string problem = TakeValue(name, value, options); !problem.empty()) fail(problem);
  }
  return error.empty();
}

}  // namespace corvane::cli
