// The line's public facts (corvane/line.h) under the names the library, the
// simulator and the tests use, and how a port number names a device. The
// frame layout and its codes are in Frame.h.
#pragma once

#include <string>

#include "corvane/facts.hpp"

namespace corvane {

inline constexpr int kFirstModuleId = CORVANE_FIRST_MODULE_ID;
inline constexpr int kLastModuleId = CORVANE_LAST_MODULE_ID;
inline constexpr int kChannels = CORVANE_CHANNELS;
constexpr bool IsModuleId(int id) { return is_module_id(id); }
constexpr bool IsChannel(int channel) { return is_channel(channel); }

// Line speed in bit/s of each code of the module's line-speed register.
inline constexpr const auto& kLineSpeeds = line_speeds;
inline constexpr int kLastSpeedCode = CORVANE_SPEED_CODES - 1;
constexpr int LineSpeedCode(int bitsPerSecond) { return line_speed_code(bitsPerSecond); }

// "COM3" for port 9 or below, "\\.\COM10" from 10 on, as the port is named
// where the protocol comes from.
std::string PortName(int portNum);
// The device port n stands for: $CORVANE_PORT_DIR/COM<n>, else
// /dev/ttyS<n-1>; on Windows \\.\COM<n>. Empty for a number of 0 or below.
std::string DevicePath(int portNum);

}  // namespace corvane
