// Facts of the line that the library, the simulator, the command-line tool
// and the tests share: module IDs, line speeds and how a port number names
// a device. The frame layout and its codes are in Frame.h.
#pragma once

#include <iterator>
#include <string>

namespace corvane {

inline constexpr int kFirstModuleId = 1;
inline constexpr int kLastModuleId = 31;
constexpr bool IsModuleId(int id) { return id >= kFirstModuleId && id <= kLastModuleId; }

// Line speed in bit/s of each code of the module's line-speed register.
inline constexpr int kLineSpeeds[] = {2400, 9600, 38400, 115200};
inline constexpr int kLastSpeedCode = static_cast<int>(std::size(kLineSpeeds)) - 1;
// The code of a line speed, or -1 for a speed the modules do not offer.
constexpr int LineSpeedCode(int bitsPerSecond) {
  for (int code = 0; code <= kLastSpeedCode; ++code)
    if (kLineSpeeds[code] == bitsPerSecond) return code;
  return -1;
}

// "COM3" for port 9 or below, "\\.\COM10" from 10 on, as the port is named
// where the protocol comes from.
std::string PortName(int portNum);
// The device port n stands for: $CORVANE_PORT_DIR/COM<n>, else
// /dev/ttyS<n-1>; on Windows \\.\COM<n>. Empty for a number of 0 or below.
std::string DevicePath(int portNum);

}  // namespace corvane
