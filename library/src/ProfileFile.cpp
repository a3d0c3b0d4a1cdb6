// INI profile reading and writing (see ProfileFile.h).
#include "ProfileFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <utility>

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

// A parameter file is a few KiB; anything much larger is not one, and reading
// it whole could exhaust memory.
constexpr off_t kMaxFileSize = 1 << 20;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  bool Close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_;
};

enum class ReadStatus { Ok, Missing, Failed };

// Non-blocking open so that a FIFO or device name cannot hang the caller;
// anything but a regular file of a sane size fails.
ReadStatus ReadWholeFile(int dir, const char* name, int extraFlags, std::string& content,
                         struct stat& st) {
  Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags));
  if (!fd.ok()) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    return ReadStatus::Failed;
  }
  content.clear();
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadStatus::Failed;
    if (n == 0) return ReadStatus::Ok;
    // It may grow while we read.
    if (content.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxFileSize)) {
      return ReadStatus::Failed;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a write reads and replaces: a name in a folder held open, so that
// every step works on the same folder however the path changes meanwhile.
struct Target {
  Fd dir;  // O_PATH
  std::string name;
};

// The kernel's rule for sticky, world-writable folders (fs.protected_symlinks),
// applied whether or not the kernel enforces it: a link there is followed only
// when it belongs to us or to the folder's owner, else anyone could point our
// save at a file of ours.
bool MayFollow(int dir, const struct stat& link) {
  struct stat d;
  if (::fstat(dir, &d) != 0) return false;
  bool shared = (d.st_mode & S_ISVTX) && (d.st_mode & S_IWOTH);
  return !shared || link.st_uid == ::geteuid() || link.st_uid == d.st_uid;
}

// Symlinks are followed (also a dangling one, whose target is then created),
// so the link itself stays a link.
std::optional<Target> ResolveTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::string folder = DirectoryOf(path);
    Target t{Fd(::open(folder.empty() ? "." : folder.c_str(),
                       O_PATH | O_DIRECTORY | O_CLOEXEC)),
             path.substr(folder.size())};
    if (!t.dir.ok() || t.name.empty()) return std::nullopt;
    struct stat st;
    if (::fstatat(t.dir.get(), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return t;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return t;
    if (!MayFollow(t.dir.get(), st)) return std::nullopt;
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(t.dir.get(), t.name.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return std::nullopt;
    std::string link(target, static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : folder + link;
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

// ".<name>.tmp-<pid>-<ticks>-<attempt>": the pid tells whether its writer
// still lives. O_EXCL makes a clash a retry, not a loss.
std::string TemporaryPrefix(std::string base) {
  if (base.size() > 64) base.resize(64);  // stay within the name length limit
  return "." + base + ".tmp-";
}

std::string TemporaryName(const std::string& name, unsigned attempt) {
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%ld-%llx-%u", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(ticks), attempt);
  return TemporaryPrefix(name) + suffix;
}

// The writer's pid of a temporary name of ours, or 0.
pid_t TemporaryOwner(std::string_view entry, std::string_view prefix) {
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
  return static_cast<pid_t>(ParseProfileInt(pid, 0));
}

// A writer killed between naming its temporary and the rename leaves it
// behind; it is removed once its process is gone. Others' temporaries in a
// sticky folder stay: the kernel refuses, and that is no failure of ours.
void RemoveStaleTemporaries(const Target& t) {
  int listing = ::openat(t.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return;
  }
  const std::string prefix = TemporaryPrefix(t.name);
  const pid_t self = ::getpid();
  while (const struct dirent* e = ::readdir(d)) {
    pid_t pid = TemporaryOwner(e->d_name, prefix);
    if (pid > 0 && pid != self && ::kill(pid, 0) != 0 && errno == ESRCH) {
      ::unlinkat(t.dir.get(), e->d_name, 0);
    }
  }
  ::closedir(d);
}

// Gives the unnamed file a name in the folder, just before the rename.
bool LinkTemporary(int fd, const Target& t, std::string& temp) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    temp = TemporaryName(t.name, attempt);
    if (::linkat(AT_FDCWD, self, t.dir.get(), temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) continue;
    // Without /proc, only a privileged caller may link by descriptor.
    if (::linkat(fd, "", t.dir.get(), temp.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

void SyncDirectory(const Target& t) {
  Fd fd(::openat(t.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.ok()) ::fsync(fd.get());
}

// The old file's owner and mode first, so that nobody reads through the
// temporary what the old file kept from them; then the content.
bool Fill(int fd, std::string_view content, const struct stat* old) {
  if (old != nullptr) {
    // Only a privileged caller can give the file back to its owner; otherwise
    // it becomes ours, as an edit by any tool that saves by renaming does.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
    }
    if (::fchmod(fd, old->st_mode & 07777) != 0) return false;
  }
  return WriteAll(fd, content) && ::fsync(fd) == 0;
}

// A temporary in the target's folder, filled, under the name it returns in
// temp. It is unnamed (O_TMPFILE) until it is whole where the file system
// allows, so a writer killed part-way leaves nothing. Created 0600 when it
// replaces a file; a new file is created as any file is, the umask and the
// folder's default ACL deciding its mode.
bool MakeTemporary(const Target& t, std::string_view content, const struct stat* old,
                   std::string& temp) {
  const mode_t createMode = old != nullptr ? 0600 : 0666;
  Fd fd(::openat(t.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode));
  if (fd.ok()) {
    if (!Fill(fd.get(), content, old)) return false;
    if (LinkTemporary(fd.get(), t, temp)) {
      if (fd.Close()) return true;
      ::unlinkat(t.dir.get(), temp.c_str(), 0);
      return false;
    }
    fd.Close();  // no way to name it (no /proc, no privilege): a named one then
  }
  for (unsigned attempt = 0; attempt < 16 && !fd.ok(); ++attempt) {
    temp = TemporaryName(t.name, attempt);
    fd = Fd(::openat(t.dir.get(), temp.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode));
    if (!fd.ok() && errno != EEXIST) return false;
  }
  if (!fd.ok()) return false;
  if (Fill(fd.get(), content, old) && fd.Close()) return true;
  ::unlinkat(t.dir.get(), temp.c_str(), 0);
  return false;
}

// Writes content to a temporary file in the target's folder and renames it
// over the target. The old file stays as it was on any failure.
bool ReplaceFile(const Target& t, std::string_view content, const struct stat* old) {
  RemoveStaleTemporaries(t);
  std::string temp;
  if (!MakeTemporary(t, content, old, temp)) return false;
  if (::renameat(t.dir.get(), temp.c_str(), t.dir.get(), t.name.c_str()) != 0) {
    ::unlinkat(t.dir.get(), temp.c_str(), 0);
    return false;
  }
  SyncDirectory(t);
  return true;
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
    struct stat st;
    if (ReadWholeFile(AT_FDCWD, file.c_str(), 0, content, st) != ReadStatus::Ok) {
      return defaultValue;
    }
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

    std::optional<Target> target = ResolveTarget(file);
    if (!target) return false;
    const char* name = target->name.c_str();
    std::string content;
    struct stat st;
    // The target was no link a moment ago; it must not have become one.
    ReadStatus status = ReadWholeFile(target->dir.get(), name, O_NOFOLLOW, content, st);
    if (status == ReadStatus::Failed) return false;  // never replace what could not be read
    bool exists = status == ReadStatus::Ok;
    // Renaming would get round a read-only file; refuse as an in-place write would.
    if (exists && ::faccessat(target->dir.get(), name, W_OK, AT_EACCESS) != 0) return false;

    std::string edited = content;
    for (const ProfileKeyValue& k : keys) edited = SetProfileValue(edited, section, k.key, k.value);
    if (exists && edited == content) return true;
    return ReplaceFile(*target, edited, exists ? &st : nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace corvane::profile
