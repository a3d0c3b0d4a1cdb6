// Pieces shared by the simulator's tests: frames as byte vectors and a line
// of modules built in-process.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "Frame.h"
#include "sim/Line.h"
#include "sim/PtyLine.h"

namespace corvane::sim::test {

using Bytes = std::vector<uint8_t>;

inline Bytes FrameBytes(int id, uint8_t function, std::initializer_list<int> body) {
  Frame f = BuildFrame(id, function, body);
  return Bytes(f.bytes, f.bytes + f.size);
}

inline std::string Show(const std::optional<Bytes>& reply) {
  return reply ? Hex(*reply) : std::string("(silence)");
}

inline Line LineOf(std::initializer_list<int> ids, int baudCode = 1) {
  std::vector<Module> modules;
  for (int id : ids) modules.emplace_back(ModuleConfig{.id = id, .baudCode = baudCode});
  return Line(std::move(modules));
}

}  // namespace corvane::sim::test
