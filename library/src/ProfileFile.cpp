// INI profile reading and writing (see ProfileFile.h): the text operations
// and the public functions, on top of the platform's file code (ProfileStore.h).
#include "ProfileFile.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>

#include "ProfileStore.h"

namespace corvane::profile {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Trims from the right first, so an all-blank span collapses to its start
// (a value written there lands right after the "=").
Span Trim(std::string_view text, Span s) {
  while (s.end > s.begin && IsBlank(text[s.end - 1])) --s.end;
  while (s.begin < s.end && IsBlank(text[s.begin])) ++s.begin;
  return s;
}

std::string_view TrimView(std::string_view s) {
  Span t = Trim(s, {0, s.size()});
  return s.substr(t.begin, t.end - t.begin);
}

std::string_view View(std::string_view text, Span s) { return text.substr(s.begin, s.end - s.begin); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

struct KeyLocation {
  bool sectionFound = false;
  bool keyFound = false;
  std::size_t valueBegin = 0;  // the trimmed value, when keyFound
  std::size_t valueEnd = 0;
  // Where a missing key goes: after the section's last entry (blank and
  // comment lines at its end stay below), or the end of the text when the
  // section is missing.
  std::size_t appendAt = 0;
};

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
  LineKind kind = LineKind::Blank;
  Span name;   // of a section or a key
  Span value;  // of a key
  std::size_t next = 0;  // just past the line's "\n", or the end of the text
};

Line ParseLine(std::string_view text, std::size_t begin) {
  Line line;
  std::size_t newline = text.find('\n', begin);
  std::size_t end = newline == std::string_view::npos ? text.size() : newline;
  line.next = newline == std::string_view::npos ? text.size() : newline + 1;
  if (begin == 0 && text.starts_with(kUtf8Bom)) begin = kUtf8Bom.size();

  Span content = Trim(text, {begin, end});
  std::string_view c = View(text, content);
  if (c.empty()) return line;
  if (c.front() == ';') {
    line.kind = LineKind::Comment;
    return line;
  }
  if (std::size_t close = c.rfind(']'); c.front() == '[' && close != std::string_view::npos) {
    line.kind = LineKind::Section;
    line.name = Trim(text, {content.begin + 1, content.begin + close});
    return line;
  }
  if (std::size_t eq = c.find('='); eq != std::string_view::npos) {
    line.kind = LineKind::Key;
    line.name = Trim(text, {content.begin, content.begin + eq});
    line.value = Trim(text, {content.begin + eq + 1, content.end});
    return line;
  }
  line.kind = LineKind::Other;
  return line;
}

KeyLocation LocateKey(std::string_view text, std::string_view section, std::string_view key) {
  section = TrimView(section);
  key = TrimView(key);
  KeyLocation location;
  location.appendAt = text.size();
  bool inSection = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = ParseLine(text, pos);
    if (line.kind == LineKind::Section) {
      if (inSection) break;  // only the first section of that name counts
      if (SameName(View(text, line.name), section)) {
        inSection = location.sectionFound = true;
        location.appendAt = line.next;
      }
    } else if (inSection && line.kind != LineKind::Blank && line.kind != LineKind::Comment) {
      if (line.kind == LineKind::Key && SameName(View(text, line.name), key)) {
        location.keyFound = true;
        location.valueBegin = line.value.begin;
        location.valueEnd = line.value.end;
        return location;
      }
      location.appendAt = line.next;
    }
    pos = line.next;
  }
  return location;
}

// The style of the file's first line break; LF for a file without one.
std::string_view LineEnding(std::string_view text) {
  std::size_t newline = text.find('\n');
  return (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') ? "\r\n"
                                                                                          : "\n";
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A key line must read back as that key: not cut short at an "=" inside it,
// not taken for a comment or a section line.
bool IsStorableKey(std::string_view key) {
  key = TrimView(key);
  return !key.empty() && key.find('=') == std::string_view::npos && key.front() != ';' &&
         key.front() != '[';
}

// Trims a trailing line break of each value; false when any name or value
// would change the file's structure or not read back.
bool Storable(std::string_view section, std::vector<ProfileKeyValue>& keys) {
  if (HasLineBreak(section)) return false;
  for (ProfileKeyValue& k : keys) {
    while (!k.value.empty() && (k.value.back() == '\r' || k.value.back() == '\n')) {
      k.value.pop_back();
    }
    if (HasLineBreak(k.key) || HasLineBreak(k.value) || !IsStorableKey(k.key)) return false;
  }
  return true;
}

}  // namespace

// ---- Temporaries ----

namespace store {

std::string TemporaryPrefix(std::string_view name) {
  // Stay within the name length limit, and cut at a character so that the
  // name stays valid UTF-8.
  std::size_t cut = std::min<std::size_t>(name.size(), 64);
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return "." + std::string(name.substr(0, cut)) + ".tmp-";
}

// O_EXCL or CREATE_NEW makes a clash of names a retry, not a loss.
std::string TemporaryName(std::string_view name, unsigned long pid, unsigned attempt) {
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%lu-%llx-%u", pid, static_cast<unsigned long long>(ticks),
                attempt);
  return TemporaryPrefix(name) + suffix;
}

unsigned long TemporaryOwner(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix)) return 0;
  entry.remove_prefix(prefix.size());
  auto digits = [&entry](bool hex) {
    std::size_t n = 0;
    while (n < entry.size() && (std::isdigit(static_cast<unsigned char>(entry[n])) ||
                                (hex && std::isxdigit(static_cast<unsigned char>(entry[n])))))
      ++n;
    std::string_view d = entry.substr(0, n);
    entry.remove_prefix(n);
    return d;
  };
  std::string_view pid = digits(false);
  if (pid.empty() || pid.size() > 9 || !entry.starts_with('-')) return 0;
  entry.remove_prefix(1);
  if (digits(true).empty() || !entry.starts_with('-')) return 0;
  entry.remove_prefix(1);
  if (digits(false).empty() || !entry.empty()) return 0;
  return static_cast<unsigned long>(ParseProfileInt(pid, 0));
}

}  // namespace store

// ---- Text ----

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  KeyLocation location = LocateKey(text, section, key);
  if (!location.keyFound) return std::nullopt;
  return std::string(text.substr(location.valueBegin, location.valueEnd - location.valueBegin));
}

int ParseProfileInt(std::string_view value, int defaultValue) {
  if (value.empty()) return defaultValue;
  std::size_t i = 0;
  bool negative = false;
  if (value[i] == '+' || value[i] == '-') negative = value[i++] == '-';
  long long number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    number = number * 10 + (value[i] - '0');
    if (number > static_cast<long long>(INT_MAX) + 1) number = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  return static_cast<int>(number);
}

std::string SetProfileValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value) {
  KeyLocation location = LocateKey(text, section, key);
  std::string edited(text);
  if (location.keyFound) {
    edited.replace(location.valueBegin, location.valueEnd - location.valueBegin, value);
    return edited;
  }
  std::string_view eol = LineEnding(text);
  std::string lines;
  // A last line without its line break gets one before anything follows it.
  if (location.appendAt > 0 && text[location.appendAt - 1] != '\n') lines += eol;
  if (!location.sectionFound) {
    lines.append("[").append(TrimView(section)).append("]").append(eol);
  }
  lines.append(TrimView(key)).append("=").append(value).append(eol);
  edited.insert(location.appendAt, lines);
  return edited;
}

// ---- Files ----

int GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                  int defaultValue) {
  try {
    std::string content;
    if (store::ReadProfileFile(file, content) != store::ReadStatus::Ok) return defaultValue;
    std::optional<std::string> value = FindProfileValue(content, section, key);
    return value ? ParseProfileInt(*value, defaultValue) : defaultValue;
  } catch (const std::exception&) {
    return defaultValue;
  }
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  try {
    return WriteProfileStrings(file, section, {{std::string(key), std::string(value)}});
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteProfileStrings(const std::string& file, std::string_view section,
                         std::vector<ProfileKeyValue> keys) {
  try {
    if (file.empty() || !Storable(section, keys)) return false;
    return store::EditProfileFile(file, [&](const std::string& content) {
      std::string edited = content;
      for (const ProfileKeyValue& k : keys) edited = SetProfileValue(edited, section, k.key, k.value);
      return edited;
    });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace corvane::profile
