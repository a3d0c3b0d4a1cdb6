// The profile files on POSIX (see ProfileStore.h): a write replaces the file
// by an atomic rename of a temporary in the same folder; see ProfileFile.h
// for the rules on links, owner, mode and stale temporaries.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <utility>

#include "ProfileStore.h"

namespace corvane::profile::store {

namespace {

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

// Non-blocking open so that a FIFO or device name cannot hang the caller;
// anything but a regular file of a sane size fails.
ReadStatus ReadWholeFile(int dir, const char* name, int extraFlags, std::string& content,
                         struct stat& st) {
  Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags));
  if (!fd.ok()) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  if (::fstat(fd.get(), &st) != 0) return ReadStatus::Failed;
  // The caller tells the user why: errno says it.
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return ReadStatus::Failed;
  }
  if (st.st_size > static_cast<off_t>(kMaxFileSize)) {
    errno = EFBIG;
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
    if (content.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
      errno = EFBIG;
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
    auto pid = static_cast<pid_t>(TemporaryOwner(e->d_name, prefix));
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
    temp = TemporaryName(t.name, static_cast<unsigned long>(::getpid()), attempt);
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
    temp = TemporaryName(t.name, static_cast<unsigned long>(::getpid()), attempt);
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

}  // namespace

ReadStatus ReadProfileFile(const std::string& path, std::string& content) {
  struct stat st;
  return ReadWholeFile(AT_FDCWD, path.c_str(), 0, content, st);
}

bool EditProfileFile(const std::string& path, const Edit& edit) {
  std::optional<Target> target = ResolveTarget(path);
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

  std::string edited = edit(content);
  if (exists && edited == content) return true;
  return ReplaceFile(*target, edited, exists ? &st : nullptr);
}

}  // namespace corvane::profile::store
