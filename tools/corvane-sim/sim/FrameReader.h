// Cuts the byte stream from the host into request frames by their length
// byte. A candidate that fails the framing checks costs only its "$": the
// search resumes at the next byte, so a frame right after garbage is found.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::sim {

using Clock = std::chrono::steady_clock;

// "$", N from 3 to the longest frame, checksum over bytes 1..N, CR, LF.
bool WellFormed(const uint8_t* bytes, size_t size);

class FrameReader {
 public:
  // A frame that ends more than this after its last byte arrived is given up.
  static constexpr std::chrono::milliseconds kGap{50};

  struct Piece {
    std::vector<uint8_t> bytes;
    bool frame = false;             // false: bytes skipped
    const char* problem = nullptr;  // why they were skipped
  };

  void Feed(const uint8_t* data, size_t size, Clock::time_point now, std::vector<Piece>& out);
  // Gives up a partial frame whose gap has passed.
  void Expire(Clock::time_point now, std::vector<Piece>& out);
  // When Expire has something to do; nothing while no partial frame waits.
  std::optional<Clock::time_point> Deadline() const;
  void Reset();

 private:
  void Cut(std::vector<Piece>& out, bool giveUp);
  void Skip(size_t count, const char* problem);
  void FlushSkipped(std::vector<Piece>& out);

  std::vector<uint8_t> pending_;
  Piece skipped_;
  Clock::time_point lastByte_{};
};

}  // namespace corvane::sim
