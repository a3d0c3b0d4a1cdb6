/*
 * Builds port names from the number alone, without checking that the device exists; outside
 * Windows the directory variable is read on every call to DevicePath.
 */
#include "LineFacts.h"

#include <cstdlib>

namespace corvane {

std::string PortName(int portNum) {
  std::string number = std::to_string(portNum);
  return portNum <= 9 ? "COM" + number : "\\\\.\\COM" + number;
}

std::string DevicePath(int portNum) {
  if (portNum <= 0) return {};
#ifdef _WIN32
  return "\\\\.\\COM" + std::to_string(portNum);
#else
  if (const char* dir = std::getenv(CORVANE_PORT_DIR_VARIABLE); dir && *dir)
    return std::string(dir) + "/COM" + std::to_string(portNum);
  return "/dev/ttyS" + std::to_string(portNum - 1);
#endif
}

}  // namespace corvane
