#include "PortDiagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane::cli {

namespace {

std::string PortDirHint() {
  const char* dir = std::getenv("CORVANE_PORT_DIR");
  if (dir && *dir) return std::string(" (CORVANE_PORT_DIR is ") + dir + ")";
  return " (set CORVANE_PORT_DIR to a folder holding a COM<n> link to your adapter, "
         "e.g. one to /dev/serial/by-id/...)";
}

std::string GroupName(gid_t gid) {
  if (const group* g = ::getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

Diagnosis NotFound(int port, const std::string& path) {
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    return {"not-found", "port " + std::to_string(port) + ": " + path + " links to " + target +
                             ", which does not exist (adapter unplugged?)" + PortDirHint()};
  }
  return {"not-found", "port " + std::to_string(port) + ": " + path + " not found" + PortDirHint()};
}

// Serial devices are usually group dialout, mode 0660: joining the group is
// the fix. A device the group cannot open needs its owner or a udev rule.
Diagnosis PermissionDenied(const std::string& path, const struct stat& st) {
  const std::string group = GroupName(st.st_gid);
  const bool groupMayOpen = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
  if (groupMayOpen && st.st_gid != 0)
    return {"permission", "permission denied on " + path + " (owned by group " + group +
                              "; add yourself with: sudo usermod -aG " + group +
                              " $USER, then log in again)"};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return {"permission", "permission denied on " + path + " (group " + group + ", mode " + mode +
                            ": the group cannot open it; a udev rule can give group dialout "
                            "access, see hardware.md in share/doc/corvane)"};
}

}  // namespace

std::string DevicePathOf(int port) {
  if (port <= 0) return {};
  if (const char* dir = std::getenv("CORVANE_PORT_DIR"); dir && *dir)
    return std::string(dir) + "/COM" + std::to_string(port);
  return "/dev/ttyS" + std::to_string(port - 1);
}

Diagnosis DiagnoseOpenFailure(int port, int baud) {
  const std::string path = DevicePathOf(port);
  if (path.empty()) return {"not-found", "port " + std::to_string(port) + " names no device (ports start at 1)"};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return NotFound(port, path);
    if (errno == EACCES)
      return {"permission", "permission denied on " + path + " (a folder on its path is closed to you)"};
    return {"open-failed", path + ": " + std::strerror(errno)};
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == EACCES || err == EPERM) return PermissionDenied(path, st);
    if (err == EBUSY) return {"busy", path + " is held by another program"};
    return {"open-failed", path + ": " + std::strerror(err)};
  }
  Diagnosis d;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    d = {"busy", path + " is held by another program"};
  } else if (!::isatty(fd)) {
    d = {"not-a-port", path + " is not a serial port"};
  } else {
    d = {"bad-speed", path + " does not accept a line speed of " + std::to_string(baud) +
                          " bit/s (standard speeds: 2400, 9600, 38400, 115200, ...)"};
  }
  ::close(fd);  // also drops our probing lock
  return d;
}

Diagnosis DiagnoseNoAnswer(int port, int moduleId) {
  const std::string path = DevicePathOf(port);
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) != 0)
    return {"port-gone", path + " disappeared (adapter unplugged?)"};
  return {"no-answer", "no answer from module " + std::to_string(moduleId) + " on " + path};
}

}  // namespace corvane::cli
