// Reply timing and injected faults, each drawn from one seeded generator so
// that a run can be repeated.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace corvane::sim {

struct Faults {
  std::chrono::microseconds latency{0};  // after the request's last byte
  std::chrono::microseconds jitter{0};   // up to this much more, uniform
  bool wireTiming = false;               // each byte takes 10 bit times at the line speed
  // Probabilities from 0 to 1, drawn for every reply.
  double drop = 0;        // no reply at all
  double corrupt = 0;     // checksum inverted
  double shortReply = 0;  // the reply stops before its checksum
  double late = 0;        // the reply comes lateBy after it was due
  double noise = 0;       // 1 to 8 stray bytes (never "$") before the reply
  double wrongId = 0;     // another module's ID echoed, checksum made to match
  std::chrono::milliseconds lateBy{1500};
  uint64_t seed = 1;
};

// Time of `bytes` bytes on the wire at `bitsPerSecond`: 10 bit times each
// (start bit, 8 data bits, stop bit).
std::chrono::nanoseconds WireTime(size_t bytes, int bitsPerSecond);

struct ShapedReply {
  std::vector<uint8_t> bytes;          // stray bytes first, then the reply (if not dropped)
  std::chrono::microseconds delay{0};  // latency, jitter and lateness
  std::string note;                    // the faults applied, for the log: " [late, corrupt]"
};

class FaultInjector {
 public:
  explicit FaultInjector(const Faults& faults = {}) { Reset(faults); }
  void Reset(const Faults& faults);
  const Faults& Config() const { return faults_; }

  // otherIds: IDs of the line's other modules, candidates for a wrong echo.
  ShapedReply Shape(std::vector<uint8_t> reply, const std::vector<int>& otherIds);

 private:
  bool Draw(double probability);

  Faults faults_;
  std::mt19937_64 rng_;
};

}  // namespace corvane::sim
