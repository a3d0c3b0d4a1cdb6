// The facts of corvane/line.h for C++, usable without linking the library:
// line speeds, module IDs, channels.
#ifndef CORVANE_FACTS_HPP
#define CORVANE_FACTS_HPP

#include <array>

#include "corvane/line.h"

namespace corvane {

inline constexpr std::array<int, CORVANE_SPEED_CODES> line_speeds = CORVANE_LINE_SPEEDS;
// The code of a line speed in bit/s, or -1 for a speed the modules do not offer.
constexpr int line_speed_code(int baud) {
  for (int code = 0; code < CORVANE_SPEED_CODES; ++code)
    if (line_speeds[code] == baud) return code;
  return -1;
}
constexpr bool is_module_id(int id) {
  return id >= CORVANE_FIRST_MODULE_ID && id <= CORVANE_LAST_MODULE_ID;
}
constexpr bool is_channel(int channel) { return channel >= 0 && channel < CORVANE_CHANNELS; }

}  // namespace corvane

#endif  // CORVANE_FACTS_HPP
