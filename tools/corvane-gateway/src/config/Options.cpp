/*
 * Turns the command line and INI files into one Options value, going on past errors so that a
 * single run can report several. ParseOptions walks the arguments and ReadConfig the entries of a
 * file, and both look names up in the same two tables, kKeys for lines and kHttpKeys for HTTP,
 * whose setters check a value and store it. A line's options go to the line added last, so their
 * order matters. Checks that need finished values, such as two lines on one port, run after all
 * arguments are read.
 */
#include "config/Options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "corvane/line.hpp"

namespace corvane::gateway {

namespace {

// Takes plain digits only: no sign, space or hex. The limit of nine digits keeps stol in range
// even where long has 32 bits, and leading zeros count towards it.
std::optional<long> ParseNumber(const std::string& text, long min, long max) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  long value = std::stol(text);
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for a negative char, which a byte above 0x7F can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  // Stripping \r lets files with CRLF line ends work, as getline leaves it on the text.
  size_t first = text.find_first_not_of(" \t\r");
  // Needed before substr, which throws when it is given npos as its start.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "3, 10" gives "3" and "10". An empty text gives no items and a comma at the end adds none, but
// "3,,10" has an empty item in the middle, which the callers' own checks then refuse.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) items.push_back(Trim(item));
  return items;
}

// Returns false so that a setter can store its message and leave in one statement.
bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// The field changes only on success; after an error it keeps the value it had, such as its
// default. The key is used for the message alone.
bool SetNumber(int& field, const std::string& key, const std::string& value, long min, long max,
               std::string& error) {
  auto number = ParseNumber(value, min, max);
  if (!number)
    return Fail(error, key + " takes a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", not '" + value + "'");
  field = static_cast<int>(*number);
  return true;
}

bool SetFlag(bool& field, const std::string& key, const std::string& value, std::string& error) {
  std::string word = Lower(value);
  if (word == "yes" || word == "true" || word == "on" || word == "1") {
    field = true;
  } else if (word == "no" || word == "false" || word == "off" || word == "0") {
    field = false;
  } else {
    return Fail(error, key + " is yes or no, not '" + value + "'");
  }
  return true;
}

bool SetPort(LineConfig& line, const std::string& value, std::string& error) {
  if (value.empty()) return Fail(error, "the port is empty");
  // The port keeps the text as given, for messages, while device is the name used to compare
  // lines. A number from 1 to 255 is turned into a device name by port_device; other text serves
  // as both.
  line.port = value;
  line.device = value;
  if (auto number = ParseNumber(value, 1, 255)) line.device = corvane::port_device(static_cast<int>(*number));
  return true;
}

bool SetBaud(LineConfig& line, const std::string& value, std::string& error) {
  // The range only bounds the number. A speed is accepted if line_speed_code has a code for it,
  // which it shows by a result that is not negative.
  auto baud = ParseNumber(value, 1, 1000000);
  if (!baud || corvane::line_speed_code(static_cast<int>(*baud)) < 0)
    return Fail(error, "the line speed is 2400, 9600, 38400 or 115200, not '" + value + "'");
  line.baud = static_cast<int>(*baud);
  return true;
}

// ADDR:PORT, with an IPv6 address in brackets: [::1]:1502.
bool ParseAddress(const std::string& value, std::string& host, int& port, std::string& error) {
  // Host and port are written as they are found, so after a false the caller's fields may already
  // hold part of the refused value.
  std::string portText;
  if (!value.empty() && value[0] == '[') {
    // In "[::1]:1502" the "]:" is at index 4, so the host is the 3 characters from index 1 and the
    // port starts at index 6.
    size_t close = value.find("]:");
    if (close == std::string::npos) return Fail(error, "listen takes [ADDR]:PORT, not '" + value + "'");
    host = value.substr(1, close - 1);
    portText = value.substr(close + 2);
  } else {
    // The last colon separates the port, so an IPv6 address without brackets is split there too:
    // ::1:1502 is read as ::1 and port 1502.
    size_t colon = value.rfind(':');
    if (colon == std::string::npos) return Fail(error, "listen takes ADDR:PORT, not '" + value + "'");
    host = value.substr(0, colon);
    portText = value.substr(colon + 1);
  }
  if (host.empty()) return Fail(error, "listen needs an address (0.0.0.0 for all), not '" + value + "'");
  // A host name is looked up at start; what can only be an address is checked now.
  uint8_t bytes[16];
  // Text of digits and dots alone cannot pass as a host name, so a mistyped IPv4 address is told
  // here and not as a failed look-up at start. The parsed bytes themselves are not kept.
  bool v4 = host.find_first_not_of("0123456789.") == std::string::npos;
  bool v6 = host.find(':') != std::string::npos;
  if ((v4 && inet_pton(AF_INET, host.c_str(), bytes) != 1) || (v6 && inet_pton(AF_INET6, host.c_str(), bytes) != 1))
    return Fail(error, "listen takes an IPv4 or IPv6 address or a host name, not '" + host + "'");
  return SetNumber(port, "the listen port", portText, 0, 65535, error);
}

bool SetListen(LineConfig& line, const std::string& value, std::string& error) {
  return ParseAddress(value, line.listenHost, line.listenPort, error);
}

bool SetModules(LineConfig& line, const std::string& value, std::string& error) {
  // A second modules key replaces the first, where allow adds to it. An empty value leaves the
  // list empty, which stands for a scan.
  line.modules.clear();
  for (const std::string& item : SplitCommas(value)) {
    auto id = ParseNumber(item, CORVANE_FIRST_MODULE_ID, CORVANE_LAST_MODULE_ID);
    if (!id) return Fail(error, "module IDs are 1 to 31, not '" + item + "'");
    // Repeated IDs are dropped and the rest sorted below, so "10,3,3" ends as 3 and 10.
    if (std::find(line.modules.begin(), line.modules.end(), *id) == line.modules.end())
      line.modules.push_back(static_cast<int>(*id));
  }
  std::sort(line.modules.begin(), line.modules.end());
  return true;
}

bool SetAllow(LineConfig& line, const std::string& value, std::string& error) {
  // Empty would be the same as no allow at all: everyone.
  if (value.empty())
    return Fail(error, "allow is empty: give the addresses or networks let in (0.0.0.0/0,::/0 for everyone)");
  // Networks from repeated allow keys add up. An item that is empty, as in a lone comma, is
  // refused by Add, so success here means the list has at least one entry.
  for (const std::string& item : SplitCommas(value))
    if (!line.allow.Add(item)) return Fail(error, "allow takes addresses or networks (10.0.0.0/8), not '" + item + "'");
  return true;
}

// Every key of a line. `flag`: a switch on the command line (--read-only),
// yes or no in the file. Port and baud come with --line on the command line.
struct Key {
  const char* name;
  bool flag;
  bool onCommandLine;
  // Returns false with the reason in error. The caller adds the file and line number, if there is
  // one.
  bool (*set)(LineConfig& line, const std::string& value, std::string& error);
};
// Both the command line and the [http]-free sections of a file are read through this table, so a
// new entry is known to both at once. The setters are plain function pointers, so the lambdas
// cannot capture anything.
const Key kKeys[] = {
    {"port", false, false, SetPort},
    {"baud", false, false, SetBaud},
    {"listen", false, true, SetListen},
    {"modules", false, true, SetModules},
    {"poll-ms", false, true,
     [](LineConfig& l, const std::string& v, std::string& e) { return SetNumber(l.pollMs, "poll-ms", v, 10, 3600000, e); }},
    {"read-only", true, true,
     [](LineConfig& l, const std::string& v, std::string& e) { return SetFlag(l.readOnly, "read-only", v, e); }},
    {"allow-maintenance", true, true,
     [](LineConfig& l, const std::string& v, std::string& e) { return SetFlag(l.allowMaintenance, "allow-maintenance", v, e); }},
    {"allow", false, true, SetAllow},
    {"max-clients", false, true,
     [](LineConfig& l, const std::string& v, std::string& e) { return SetNumber(l.maxClients, "max-clients", v, 1, 1000, e); }},
    {"max-clients-per-peer", false, true,
     [](LineConfig& l, const std::string& v, std::string& e) { return SetNumber(l.maxClientsPerPeer, "max-clients-per-peer", v, 1, 1000, e); }},
    {"idle-timeout", false, true,
     [](LineConfig& l, const std::string& v, std::string& e) { return SetNumber(l.idleTimeoutS, "idle-timeout", v, 0, 86400, e); }},
    {"write-timeout", false, true,
     [](LineConfig& l, const std::string& v, std::string& e) { return SetNumber(l.writeTimeoutS, "write-timeout", v, 1, 3600, e); }},
};

// The match is exact. ReadConfig puts names in lower case first, but ParseOptions does not, so
// "Listen" works in a file while "--Listen" is unknown.
const Key* FindKey(const std::string& name) {
  for (const Key& key : kKeys)
    if (name == key.name) return &key;
  return nullptr;
}

// PORT[@BAUD]
bool SetPortAndBaud(LineConfig& line, const std::string& value, std::string& error) {
  // Split at the last '@', so a port name may contain one itself. The speed is looked at only when
  // the port was accepted, which gives one error per value.
  size_t at = value.rfind('@');
  if (at == std::string::npos) return SetPort(line, value, error);
  return SetPort(line, value.substr(0, at), error) && SetBaud(line, value.substr(at + 1), error);
}

// The message of errno `code`, as part of a sentence ("permission denied").
std::string Cause(int code) {
  std::string text = std::strerror(code);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// An empty file gives an empty string, not nullopt, so ReadConfig complains about the missing
// section and not about reading.
std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Cause(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that arrives before any data is no failure: the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close, which may change errno.
      error = Cause(errno);  // a folder: "is a directory"
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// A line without its comment: one starts with ';' or '#' at the start of
// the line or after white space ("baud = 9600 ; the PLC's speed").
std::string WithoutComment(const std::string& text) {
  // There is no quoting: white space followed by '#' or ';' always ends the value. A '#' inside a
  // word stays, as in "a#b".
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] == ';' || text[i] == '#') && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t'))
      return text.substr(0, i);
  return text;
}

// The listen address as bytes, so that "::1" and "0:0::1" are one; the
// text itself for a host name.
std::string ListenKey(const std::string& host) {
  // The prefix keeps the three kinds apart and lets ListenersOverlap recognise IPv4. Lengths are
  // given because the bytes may hold zeros, at which a plain C string would end.
  char bytes[16];
  if (inet_pton(AF_INET, host.c_str(), bytes) == 1) return "4:" + std::string(bytes, 4);
  if (inet_pton(AF_INET6, host.c_str(), bytes) == 1) return "6:" + std::string(bytes, 16);
  return "name:" + Lower(host);
}

// Whether two listeners on one port number would take the same sockets:
// the same address, the IPv4 wildcard and any IPv4 address, or the IPv6
// wildcard (which takes IPv4 too) and anything.
bool ListenersOverlap(const LineConfig& a, const LineConfig& b) {
  // Port 0 asks for a free port, so two lines may both use it.
  if (a.listenPort == 0 || a.listenPort != b.listenPort) return false;
  std::string ka = ListenKey(a.listenHost), kb = ListenKey(b.listenHost);
  const std::string any4 = ListenKey("0.0.0.0"), any6 = ListenKey("::");
  if (ka == kb || ka == any6 || kb == any6) return true;
  return (ka == any4 && kb.rfind("4:", 0) == 0) || (kb == any4 && ka.rfind("4:", 0) == 0);
}

// What no single line shows: two lines on one port, or on one listener.
void CheckAcrossLines(const std::vector<LineConfig>& lines, std::vector<std::string>& errors) {
  // With j below i each pair is met once, so a clash is reported once.
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      if (lines[i].port.empty() || lines[j].port.empty()) continue;  // told already
      // Compared by device and not by the text given, so a port number and the device name it
      // stands for count as the same port.
      if (lines[i].device == lines[j].device)
        errors.push_back("port " + lines[i].port + " given twice: a port is served by one line");
      if (ListenersOverlap(lines[i], lines[j]))
        errors.push_back("listen port " + std::to_string(lines[i].listenPort) + " given twice (" +
                         lines[j].listenHost + " for " + lines[j].port + ", " + lines[i].listenHost +
                         " for " + lines[i].port + ")");
    }
}

// The keys of the HTTP listener, the same in "[http]" and on the command line.
struct HttpKey {
  const char* name;
  bool (*set)(HttpConfig& http, const std::string& value, std::string& error);
};
// Only an empty name is refused. The file is not opened here, so a wrong path passes this check.
bool SetFile(std::string& field, const std::string& key, const std::string& value, std::string& error) {
  if (value.empty()) return Fail(error, key + " needs a file name");
  field = value;
  return true;
}
const HttpKey kHttpKeys[] = {
    {"http",
     [](HttpConfig& h, const std::string& v, std::string& e) {
       // Any value but "off" switches HTTP on, even if its address then proves wrong. With "off"
       // the address fields keep what they had.
       h.enabled = Lower(v) != "off";
       return !h.enabled || ParseAddress(v, h.listenHost, h.listenPort, e);
     }},
    {"http-token-file", [](HttpConfig& h, const std::string& v, std::string& e) { return SetFile(h.tokenFile, "http-token-file", v, e); }},
    {"http-cert", [](HttpConfig& h, const std::string& v, std::string& e) { return SetFile(h.certFile, "http-cert", v, e); }},
    {"http-key", [](HttpConfig& h, const std::string& v, std::string& e) { return SetFile(h.keyFile, "http-key", v, e); }},
    {"http-host",
     [](HttpConfig& h, const std::string& v, std::string& e) {
       // Repeated keys add up. A space, '/' or '@' shows that something other than a bare name was
       // given, such as a whole URL.
       for (const std::string& name : SplitCommas(v)) {
         if (name.empty() || name.find_first_of(" /@") != std::string::npos)
           return Fail(e, "http-host takes host names, not '" + v + "'");
         // Stored in lower case, since host names do not depend on case.
         h.names.push_back(Lower(name));
       }
       return true;
     }},
    {"http-allow",
     [](HttpConfig& h, const std::string& v, std::string& e) {
       for (const std::string& item : SplitCommas(v))
         if (!h.allow.Add(item)) return Fail(e, "http-allow takes addresses or networks (10.0.0.0/8), not '" + item + "'");
       return true;
     }},
    {"http-max-connections",
     [](HttpConfig& h, const std::string& v, std::string& e) { return SetNumber(h.maxConnections, "http-max-connections", v, 2, 1000, e); }},
    {"http-max-streams",
     [](HttpConfig& h, const std::string& v, std::string& e) { return SetNumber(h.maxStreams, "http-max-streams", v, 0, 1000, e); }},
    {"http-request-timeout",
     [](HttpConfig& h, const std::string& v, std::string& e) { return SetNumber(h.requestTimeoutS, "http-request-timeout", v, 1, 3600, e); }},
};

const HttpKey* FindHttpKey(const std::string& name) {
  for (const HttpKey& key : kHttpKeys)
    if (name == key.name) return &key;
  return nullptr;
}

// What the keys cannot say alone.
bool CheckHttp(const HttpConfig& http, std::string& error) {
  // With HTTP off its other keys may be incomplete without harm.
  if (!http.enabled) return true;
  // True when exactly one of the two is given. With neither, the check passes and HTTP stays
  // without TLS.
  if (http.certFile.empty() != http.keyFile.empty())
    return Fail(error, "HTTPS needs both --http-cert and --http-key");
  // Equal numbers are refused as well, since streams could then fill all connections: 64
  // connections allow at most 63 streams.
  if (http.maxStreams >= http.maxConnections)
    return Fail(error, "http-max-streams must leave connections for requests: below http-max-connections (" +
                           std::to_string(http.maxConnections) + ")");
  return true;
}

}  // namespace

bool ReadConfig(const std::string& path, std::vector<LineConfig>& lines, HttpConfig& http,
                std::vector<std::string>& errors) {
  std::string error;
  std::optional<std::string> content = ReadFile(path, error);
  if (!content) {
    errors.push_back(path + ": " + error);
    return false;
  }
  // Left in place, it would hide the '[' of a header on the first line.
  if (content->rfind("\xEF\xBB\xBF", 0) == 0) content->erase(0, 3);  // a UTF-8 BOM
  // The list may hold errors from earlier arguments, so the result is judged by what this call
  // adds.
  size_t before = errors.size();
  // Lines from earlier arguments may be there already. Those of this file start at first, and
  // names runs parallel to them: names[i - first] belongs to lines[i].
  size_t first = lines.size();
  std::vector<std::string> names;
  bool inHttp = false;
  std::stringstream file(*content);
  std::string text;
  // Blank lines and comments are counted too, so the number in a message matches the one in an
  // editor.
  for (int number = 1; std::getline(file, text); ++number) {
    std::string where = path + ":" + std::to_string(number) + ": ";
    std::string entry = Trim(WithoutComment(text));
    if (entry.empty()) continue;
    if (entry[0] == '[') {
      // A header without its closing bracket gets an empty name, which fails the test below and is
      // reported as a bad section.
      std::string name = entry.back() == ']' ? Trim(entry.substr(1, entry.size() - 2)) : "";
      // Set anew at each header, so [http] ends where the next section starts. It may come before,
      // between or after the lines.
      inHttp = Lower(name) == "http";
      if (inHttp) continue;
      // The first five characters are compared before substr(5) is reached, which would throw on a
      // shorter name. "[Line Hall]" passes and is named "Hall".
      bool good = Lower(name.substr(0, 5)) == "line " && !Trim(name.substr(5)).empty();
      if (!good) errors.push_back(where + "sections are [line NAME] and [http], not " + entry);
      // A bad section still takes its keys, so that their errors are told too.
      lines.emplace_back();
      // The empty name marks a bad section, so that the port check at the end does not report it a
      // second time.
      names.push_back(good ? Trim(name.substr(5)) : "");
      continue;
    }
    // The first '=' splits the entry, so a value may contain more of them.
    size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      errors.push_back(where + "expected KEY = VALUE, not " + entry);
      continue;
    }
    std::string name = Lower(Trim(entry.substr(0, equals)));
    if (inHttp) {
      const HttpKey* key = FindHttpKey(name);
      if (!key) errors.push_back(where + "unknown key '" + name + "' in [http]");
      else if (!key->set(http, Trim(entry.substr(equals + 1)), error)) errors.push_back(where + error);
      continue;
    }
    // Without this check the key would go to a line from an earlier argument, or to back() of an
    // empty vector, which is undefined.
    if (lines.size() == first) {
      errors.push_back(where + "a key before the first [line NAME]");
      continue;
    }
    const Key* key = FindKey(name);
    if (!key) {
      errors.push_back(where + "unknown key '" + name + "'");
      continue;
    }
    if (!key->set(lines.back(), Trim(entry.substr(equals + 1)), error)) errors.push_back(where + error);
  }
  // A file with nothing but [http] is refused as well.
  if (lines.size() == first) errors.push_back(path + ": no [line NAME] section");
  // Done after the whole file is read, as the port may stand anywhere in its section.
  for (size_t i = first; i < lines.size(); ++i)
    if (lines[i].port.empty() && !names[i - first].empty())
      errors.push_back(path + ": [line " + names[i - first] + "] has no port");
  return errors.size() == before;
}

bool ParseOptions(int argc, char** argv, Options& options, std::vector<std::string>& errors) {
  size_t before = errors.size();
  std::string error;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Handles --listen=VALUE, split at the first '='. Words that do not start with "--" are left
    // whole. hasValue is kept apart from value, so that "--allow=" counts as given but empty.
    if (size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    // Without "=VALUE" the next argument is consumed by moving i, whatever it looks like: "--line
    // --config" takes "--config" as the port. It must therefore be called at most once for an
    // option.
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        errors.push_back(arg + " needs a value");
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so errors in other arguments are still collected.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--check-config") {
      options.checkConfig = true;
    } else if (arg == "--line") {
      if (!takeValue()) continue;
      // Added even when its port is wrong: the options after it are its own.
      options.lines.emplace_back();
      if (!SetPortAndBaud(options.lines.back(), value, error)) errors.push_back(error);
    } else if (arg == "--config") {
      // The result can be ignored because failures are in errors. Arguments are applied in order:
      // of a key with a single value the last one read wins, and line options after --config go to
      // the last line of that file.
      if (takeValue()) ReadConfig(value, options.lines, options.http, errors);
    } else if (const HttpKey* key = arg.rfind("--", 0) == 0 ? FindHttpKey(arg.substr(2)) : nullptr) {
      if (takeValue() && !key->set(options.http, value, error)) errors.push_back(error);
    } else if (const Key* key = arg.rfind("--", 0) == 0 ? FindKey(arg.substr(2)) : nullptr;
               key && key->onCommandLine) {
      // A bare --read-only means yes and leaves the next argument alone. Another value can only
      // come with '=', as in --read-only=no.
      if (key->flag && !hasValue) value = "yes";
      else if (!takeValue()) continue;
      if (options.lines.empty()) errors.push_back(arg + " applies to a line: give --line PORT first");
      else if (!key->set(options.lines.back(), value, error)) errors.push_back(error);
    } else {
      // --port and --baud end here too: they are in the table, but not for the command line.
      errors.push_back("unknown option '" + arg + "' (see --help)");
    }
  }
  // Told only if nothing else went wrong: after an unreadable config file, for example, it would
  // just repeat the consequence.
  if (options.lines.empty() && !options.help && !options.version && errors.size() == before)
    errors.push_back("no line to serve: give --line PORT or --config FILE (see --help)");
  // Looks at lines from all sources together, so a clash between --line and a config file is
  // found.
  CheckAcrossLines(options.lines, errors);
  // Waits until now because the certificate and its key may come from different places, one from a
  // file and one from an option.
  if (!CheckHttp(options.http, error)) errors.push_back(error);
  return errors.size() == before;
}

void PrintCheckedConfig(const Options& options) {
  for (const LineConfig& line : options.lines) {
    std::string modules;
    // The comma goes before each ID but the first: 3 and 10 give "3,10". No IDs leave the text
    // empty, which is printed as a scan.
    for (int id : line.modules) modules += (modules.empty() ? "" : ",") + std::to_string(id);
    std::printf("line %s at %d bit/s: listen %s:%d, modules %s%s\n", line.port.c_str(), line.baud,
                line.listenHost.c_str(), line.listenPort, modules.empty() ? "by a scan" : modules.c_str(),
                line.readOnly ? ", read-only" : "");
  }
  size_t count = options.lines.size();
  std::printf("configuration valid: %zu %s\n", count, count == 1 ? "line" : "lines");
}

// Fixed text: its defaults and limits are not taken from the tables, so a change to kKeys or
// kHttpKeys has to be repeated here by hand.
std::string HelpText() {
  return R"(Usage: corvane-gateway --line PORT[@BAUD] [LINE OPTIONS] [--line ...]
       corvane-gateway --config FILE
       corvane-gateway --check-config [--config FILE] [--line ...]
Serves each line of controllers as a Modbus TCP server; the unit ID is the
module ID (1 to 31).

  --line PORT[@BAUD]     a line: a device path, a port number or tcp://HOST:PORT
                         (a serial server), at 2400, 9600 (default), 38400 or
                         115200 bit/s; the options after it apply to it
  --config FILE          lines from an INI file, one [line NAME] section each,
                         keys port, baud and the options below without --
  --check-config         read the options and config files, report every
                         error, and exit (0: valid) without opening a line
                         or a port
  --help, --version

Line options:
  --listen ADDR:PORT     where Modbus clients connect (default 127.0.0.1:1502;
                         port 0 takes a free port; [::]:1502 for every
                         IPv6 and IPv4 address, dual-stack)
  --modules 3,10         the modules served (default: those a scan finds)
  --poll-ms N            how often the image is refreshed from the modules
                         (default 1000)
  --read-only            refuse every write (exception 02)
  --allow-maintenance    take the maintenance writes (coils 100 and 101,
                         holding registers 200 and 201)
  --allow CIDR[,CIDR]    only these clients (default: everyone who reaches the
                         listen address); others are closed at once; an IPv4
                         address matches its ::ffff: form too
  --max-clients N        connections at once (default 64); at the limit a new
                         client takes the place of the one idle longest
  --max-clients-per-peer N
                         connections at once from one client address
                         (default 8)
  --idle-timeout S       close a connection silent this long (default 60, 0 never)
  --write-timeout S      a write still queued after this is answered 06 and
                         not sent (default 3)

HTTP (the panel, the JSON API under /api/v1, /metrics, /healthz), in the
config file as keys of an [http] section without --:
  --http ADDR:PORT|off   the one HTTP listener (default 127.0.0.1:8080)
  --http-token-file FILE writes need "Authorization: Bearer" and the token in
                         FILE (not readable by others); off loopback, without
                         it the API is read-only
  --http-cert FILE --http-key FILE   HTTPS with this certificate and key (PEM)
  --http-host NAME[,NAME]  Host names taken besides the listener's address
  --http-allow CIDR[,CIDR] only these clients
  --http-max-connections N (default 64), --http-max-streams N event streams
                         among them (default 32), --http-request-timeout S
                         for a request to arrive (default 10)

See corvane-gateway(8) for the register map and the exception codes.
)";
}

}  // namespace corvane::gateway
