/*
 * Stores a module's settings as key=value text and loads them again, with one visitor list giving
 * both directions the same keys. Writing builds the whole text first, puts it in a temporary file
 * and renames that over the old one, so a failed write leaves the previous contents in place.
 * Reading collects the lines by key, then sets the fields whose text is a number in range.
 */
#include "sim/FlashFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <type_traits>

namespace corvane::sim {
namespace {

// Every stored setting, once: writing and reading both walk this list.
template <class State, class Visit>
void ForEachSetting(State& s, Visit&& visit) {
  // State is const when writing and mutable when reading; only reading uses the limits. The keys
  // are the file format: after a rename, the value stored under the old key is no longer found.
  visit("id", s.id, kFirstModuleId, kLastModuleId);
  visit("baud_code", s.baudCode, 0, kLastSpeedCode);
  visit("comm_mode", s.commMode, 0, 255);
  visit("status", s.status, 0, 255);
  visit("selected_channel", s.selectedChannel, 0, 255);
  for (int ch = 0; ch < kChannels; ++ch) {
    auto& c = s.channels[ch];
    const std::string p = "ch" + std::to_string(ch) + ".";
    visit(p + "intensity", c.intensity, 0, 255);
    visit(p + "switch_state", c.switchState, 0, 255);
    visit(p + "mode", c.mode, 0, 255);
    visit(p + "trigger_delay", c.triggerDelay, 0, 65535);
    visit(p + "strobe_duration", c.strobeDuration, 0, 65535);
    visit(p + "current", c.current, 0, 65535);
  }
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// write may take only part of the text, so this goes on from where it stopped, and retries when a
// signal interrupts it.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t r = ::write(fd, text.data() + done, text.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

std::string FlashPath(const std::string& dir, int factoryId) {
  return dir + "/module-" + std::to_string(factoryId) + ".flash";
}

bool WriteFlash(const std::string& path, const ModuleState& state, std::string* error) {
  std::ostringstream out;
  out << "# corvane-sim flash of module " << int(state.id) << "\n";
  ForEachSetting(state, [&](const std::string& key, auto value, int, int) {
    // The unary plus promotes a byte-sized field to int, so 65 is written as "65" and not as the
    // character "A".
    out << key << "=" << +value << "\n";
  });
  const std::string text = out.str();

  // The temporary file is in the target's directory because rename cannot cross file systems.
  // mkstemp replaces the X's in place, so `temp` then holds the real name.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " " + path + ": " + std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
    }
    return false;
  };
  if (fd < 0) return fail("cannot create a temporary file for");
  // Synced before the rename, so that the final name does not come to stand for data still waiting
  // to be written.
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) return fail("cannot write");
  if (::close(fd) != 0) {
    fd = -1;
    ::unlink(temp.c_str());
    return fail("cannot write");
  }
  // Already closed; -1 keeps `fail` from closing a descriptor number that may since belong to
  // another file.
  fd = -1;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot replace");
  }
  return true;
}

// Returns false only when the file cannot be opened. Missing or refused settings keep what `state`
// held, so fill it with defaults first; refused ones are listed in `problem`.
bool ReadFlash(const std::string& path, ModuleState& state, std::string* problem) {
  if (problem) problem->clear();
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first "="; when a key appears twice, the later line wins.
    values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  std::string bad;
  ForEachSetting(state, [&](const std::string& key, auto& field, int lo, int hi) {
    auto it = values.find(key);
    if (it == values.end()) return;
    const std::string& text = it->second;
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be a number in range: "12x" stops before its end, an empty text does not
    // parse, and ch0.mode=300 exceeds 255. Checking comes before the cast, which could otherwise
    // wrap the value.
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
      bad += (bad.empty() ? "" : ", ") + key + "=" + text;
      return;
    }
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
  });
  if (problem && !bad.empty()) *problem = path + ": ignored " + bad;
  return true;
}

}  // namespace corvane::sim
