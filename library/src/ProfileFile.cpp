// INI profile reading and writing (see ProfileFile.h).
#include "ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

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

// ---- Files ----

enum class ReadStatus { Ok, Missing, Failed };

// Non-blocking open so that a FIFO or device name cannot hang the caller;
// anything but a regular file fails.
ReadStatus ReadWholeFile(const std::string& path, std::string& content, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  ReadStatus status = ReadStatus::Failed;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.clear();
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        status = ReadStatus::Ok;
        break;
      }
      content.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return status;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a write must replace: symlinks are followed (also a dangling one,
// whose target is then created), so the link itself stays a link.
std::optional<std::string> ResolveTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? std::optional<std::string>(path) : std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return std::nullopt;
    std::string link(target, static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : DirectoryOf(path) + link;
  }
  return std::nullopt;  // a loop of links
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A fresh name beside the target; O_EXCL makes a clash a retry, not a loss.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  std::size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 64) base.resize(64);  // stay within the name length limit
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%llx-%u", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(ticks), attempt);
  return DirectoryOf(target) + "." + base + suffix;
}

void SyncDirectory(const std::string& target) {
  std::string dir = DirectoryOf(target);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes content to a temporary file in the target's folder and renames it
// over the target. The old file stays as it was on any failure.
bool ReplaceFile(const std::string& target, std::string_view content, const struct stat* old) {
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TemporaryName(target, attempt);
    // 0666 lets the umask decide a new file's mode, as for any created file.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = WriteAll(fd, content);
  if (ok && old != nullptr) {
    // Only a privileged caller can give the file back to its owner; otherwise
    // it becomes ours, as an edit by any tool that saves by renaming does.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
    }
    ok = ::fchmod(fd, old->st_mode & 07777) == 0;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(target);
  return true;
}

}  // namespace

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
  std::string content;
  struct stat st;
  if (ReadWholeFile(file, content, st) != ReadStatus::Ok) return defaultValue;
  std::optional<std::string> value = FindProfileValue(content, section, key);
  return value ? ParseProfileInt(*value, defaultValue) : defaultValue;
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  // A line break inside would split the line and change the file's structure.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  if (file.empty() || !IsStorableKey(key)) return false;

  std::optional<std::string> target = ResolveTarget(file);
  if (!target) return false;
  std::string content;
  struct stat st;
  ReadStatus status = ReadWholeFile(*target, content, st);
  if (status == ReadStatus::Failed) return false;  // never replace what could not be read
  bool exists = status == ReadStatus::Ok;
  // Renaming would get round a read-only file; refuse as an in-place write would.
  if (exists && ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return false;

  std::string edited = SetProfileValue(content, section, key, value);
  if (exists && edited == content) return true;
  return ReplaceFile(*target, edited, exists ? &st : nullptr);
}

}  // namespace corvane::profile
