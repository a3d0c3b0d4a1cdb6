#include "Port.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#endif

#include "corvane/line.hpp"

namespace corvane::cli {

namespace {

// Where a port number led, and how to point it elsewhere.
std::string PortDirHint(int number) {
#ifdef _WIN32
  return "; port " + std::to_string(number) + " is COM" + std::to_string(number) +
         ": see the Device Manager for the number of your adapter";
#endif
  const char* dir = std::getenv(CORVANE_PORT_DIR_VARIABLE);
  std::string hint = "; port " + std::to_string(number) + ", ";
  if (dir && *dir) return hint + CORVANE_PORT_DIR_VARIABLE " is " + dir;
  return hint + "set " CORVANE_PORT_DIR_VARIABLE " to a folder holding a COM<n> link to your adapter, "
                "e.g. one to /dev/serial/by-id/...";
}

#ifdef _WIN32
std::string PermissionDenied(const std::string& name) { return name + ": permission denied"; }

std::optional<std::string> DanglingLink(const std::string&) { return std::nullopt; }
#else
bool InGroup(gid_t gid) {
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  return ::getegid() == gid || std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Names the device's own group when that group may open it, with the advice
// to join it; otherwise who owns it and its mode.
std::string PermissionDenied(const std::string& name) {
  const std::string denied = "permission denied on " + name;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return denied;
  const group* g = ::getgrgid(st.st_gid);
  const std::string groupName = g ? g->gr_name : std::to_string(st.st_gid);
  if ((st.st_mode & 060) == 060 && !InGroup(st.st_gid))
    return denied + " (owned by group " + groupName + "; add yourself with: sudo usermod -aG " +
           groupName + " $USER, then log in again)";
  const passwd* owner = ::getpwuid(st.st_uid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::string text = denied + " (owner " + (owner ? owner->pw_name : std::to_string(st.st_uid)) +
                     ", group " + groupName + ", mode " + mode;
  if ((st.st_mode & 060) != 060)
    text += ": closed to its group; a udev rule can give it a group of users, see hardware.md";
  return text + ")";
}

// "NAME links to TARGET, which does not exist": what an unplugged adapter
// leaves behind a /dev/serial/by-id/ link.
std::optional<std::string> DanglingLink(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  if (::stat(name.c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
  if (n < 0) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return name + " links to " + target + ", which does not exist (adapter unplugged?)";
}
#endif

}  // namespace

bool IsTcpUrl(const std::string& port) { return port.rfind(CORVANE_TCP_SCHEME, 0) == 0; }

Port ResolvePort(const std::string& option) {
  if (option.find_first_not_of("0123456789") == std::string::npos) {
    int number = std::atoi(option.c_str());
    char device[4096] = "";  // stays empty for a number that names no port
    corvane_port_device(number, device, sizeof device);
    return {device, number};
  }
  return {option, std::nullopt};
}

std::optional<Failure> OpenLine(const Port& port, int baud, LineHandle& line) {
  corvane_line* opened = nullptr;
  int status = corvane_line_open(port.name.c_str(), baud, &opened);
  if (status == CORVANE_OK) {
    line = LineHandle(opened, corvane_line_close);
    return std::nullopt;
  }
  const std::string& name = port.name;
  switch (status) {
    case CORVANE_ERR_NO_PORT: {
      if (auto dangling = DanglingLink(name)) {
        const std::string which = port.number ? "port " + std::to_string(*port.number) + ": " : "";
        return Failure{kPortFailed, {"not-found", which + *dangling}};
      }
      std::string what = IsTcpUrl(name) ? "no such host, or nothing listens there"
                                        : "missing, or not a serial port";
      if (port.number) what += PortDirHint(*port.number);
      return Failure{kPortFailed, {"not-found", name + ": no such port (" + what + ")"}};
    }
    case CORVANE_ERR_PERMISSION:
      return Failure{kPortFailed, {"permission", PermissionDenied(name)}};
    case CORVANE_ERR_BUSY:
      return Failure{kPortFailed, {"busy", name + ": busy: held by another program"}};
    case CORVANE_ERR_ARGUMENT:  // the options are checked, so it is the terminal that refused
      return Failure{kPortFailed, {"bad-speed", name + " does not accept a line speed of " +
                                                    std::to_string(baud) + " bit/s"}};
    default:
      return Failure{kPortFailed,
                     {"open-failed", name + ": cannot open: " + corvane_status_text(status)}};
  }
}

Failure CommandFailure(int status, const Port& port, int module) {
  const std::string& name = port.name;
  const std::string who = "module " + std::to_string(module);
  switch (status) {
    case CORVANE_ERR_NO_ANSWER:
      return {kFailed, {"no-answer", who + " did not answer on " + name}};
    case CORVANE_ERR_BAD_REPLY:
      return {kFailed, {"bad-reply", who + " gave a reply that was refused (checksum, echoed ID, "
                                           "code or length) on " + name}};
    case CORVANE_ERR_LINE_LOST:
      return {kFailed, {"port-gone", name + " went away during the command (adapter unplugged, "
                                            "or the server closed the connection)"}};
    case CORVANE_ERR_ID_TAKEN:
      return {kFailed, {"id-taken", "the new ID already answers on " + name}};
    case CORVANE_ERR_ARGUMENT:
      return {kUsage, {"usage", corvane_status_text(status)}};
    default:
      return {kFailed, {"io", name + ": " + corvane_status_text(status)}};
  }
}

}  // namespace corvane::cli
