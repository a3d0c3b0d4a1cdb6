// Cuts the byte stream from the host into request frames by their length
// byte. A candidate that fails the framing checks costs only its "$": the
// search resumes at the next byte, so a frame right after garbage is found.
// Whatever the host sends, the reader holds at most kMaxBuffered bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "Frame.h"

namespace corvane::sim {

using Clock = std::chrono::steady_clock;

// "$", N from 3 to the longest frame, checksum over bytes 1..N, CR, LF.
bool WellFormed(const uint8_t* bytes, size_t size);

class FrameReader {
 public:
  // A frame that ends more than this after its last byte arrived is given up.
  static constexpr std::chrono::milliseconds kGap{50};
  // Skipped bytes come out in pieces of at most this many.
  static constexpr size_t kMaxSkipped = 64;
  // A partial frame, the bytes of the chunk being cut, and skipped bytes.
  static constexpr size_t kMaxBuffered = 2 * kMaxFrameBytes + kMaxSkipped;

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
  // What the reader holds now, pending or skipped.
  size_t Buffered() const { return pending_.size() + skipped_.bytes.size(); }

 private:
  void Cut(std::vector<Piece>& out, bool giveUp);
  void Skip(size_t count, const char* problem, std::vector<Piece>& out);
  void FlushSkipped(std::vector<Piece>& out);

  std::vector<uint8_t> pending_;
  Piece skipped_;
  Clock::time_point lastByte_{};
};

}  // namespace corvane::sim
