#include "Port.h"

#include <cstdlib>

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
constexpr char kPermissionHint[] = "";
#else
constexpr char kPermissionHint[] =
    ": add yourself to group dialout (sudo usermod -aG dialout $USER, then log in again)";
#endif

bool IsTcp(const Port& port) { return port.name.rfind(CORVANE_TCP_SCHEME, 0) == 0; }

}  // namespace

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
      std::string what = IsTcp(port) ? "no such host, or nothing listens there"
                                     : "missing, or not a serial port";
      if (port.number) what += PortDirHint(*port.number);
      return Failure{kPortFailed, {"not-found", name + ": no such port (" + what + ")"}};
    }
    case CORVANE_ERR_PERMISSION:
      return Failure{kPortFailed, {"permission", name + ": permission denied" + kPermissionHint}};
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
