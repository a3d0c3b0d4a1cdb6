/*
 * Sorts the host's bytes, in arrival order, into whole frames and runs of skipped bytes with a
 * reason. Feed appends to pending_ and Cut takes off the front whatever can be decided; a partial
 * frame stays until more bytes come or Expire gives it up. Rejected bytes gather in skipped_, so a
 * run of garbage comes out together instead of byte by byte. The caller has to call Expire once
 * Deadline has passed, since nothing here keeps a timer.
 */
#include "sim/FrameReader.h"

#include <algorithm>

#include "Frame.h"

namespace corvane::sim {
namespace {
constexpr const char* kNoStart = "no start byte";
}  // namespace

// N counts itself, the ID, the function and the body, so a frame is N + 4 bytes: with N = 3 it has
// 7 and the checksum sits at b[4]. The size test must come first, as b[1] is read right after it.
bool WellFormed(const uint8_t* b, size_t size) {
  if (size < 7 || b[0] != START_BYTE) return false;
  const size_t n = b[1];
  if (n < 3 || n + 4 != size) return false;
  return b[n + 1] == XorOf(b, 1, static_cast<int>(n)) && b[n + 2] == CR && b[n + 3] == LF;
}

void FrameReader::Feed(const uint8_t* data, size_t size, Clock::time_point now,
                       std::vector<Piece>& out) {
  if (size == 0) return;
  lastByte_ = now;
  // A frame's worth at a time: what waits stays small however much arrives.
  while (size > 0) {
    const size_t take = std::min(size, static_cast<size_t>(kMaxFrameBytes));
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    size -= take;
    Cut(out, false);
  }
}

void FrameReader::Expire(Clock::time_point now, std::vector<Piece>& out) {
  if (!pending_.empty() && now >= lastByte_ + kGap) Cut(out, true);
}

std::optional<Clock::time_point> FrameReader::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return lastByte_ + kGap;
}

void FrameReader::Reset() {
  pending_.clear();
  skipped_ = Piece{};
}

void FrameReader::Skip(size_t count, const char* problem, std::vector<Piece>& out) {
  auto from = pending_.begin();
  const auto end = from + static_cast<long>(count);
  // A flush clears the problem too, so it is set anew for each piece: 100 stray bytes come out as
  // 64 and 36.
  while (from != end) {
    // A rejected "$" says more than the stray bytes around it.
    if (!skipped_.problem || skipped_.problem == kNoStart) skipped_.problem = problem;
    const long room = static_cast<long>(kMaxSkipped - skipped_.bytes.size());
    const auto to = end - from > room ? from + room : end;
    skipped_.bytes.insert(skipped_.bytes.end(), from, to);
    from = to;
    // A host that never lets the search settle must not make this grow.
    if (skipped_.bytes.size() == kMaxSkipped) FlushSkipped(out);
  }
  pending_.erase(pending_.begin(), end);
}

void FrameReader::FlushSkipped(std::vector<Piece>& out) {
  if (skipped_.bytes.empty()) return;
  out.push_back(std::move(skipped_));
  skipped_ = Piece{};
}

void FrameReader::Cut(std::vector<Piece>& out, bool giveUp) {
  for (;;) {
    size_t start = 0;
    while (start < pending_.size() && pending_[start] != START_BYTE) ++start;
    if (start > 0) Skip(start, kNoStart, out);
    if (pending_.size() < 2) {
      if (giveUp && !pending_.empty()) {
        Skip(pending_.size(), "incomplete frame", out);
        continue;
      }
      break;
    }
    const size_t n = pending_[1];
    if (n < 3 || n + 4 > static_cast<size_t>(kMaxFrameBytes)) {
      Skip(1, "bad length byte", out);
      continue;
    }
    if (pending_.size() < n + 4) {
      if (giveUp) {
        // Only the "$" goes, so a whole frame behind a false start is still found.
        Skip(1, "incomplete frame", out);
        continue;
      }
      break;
    }
    if (!WellFormed(pending_.data(), n + 4)) {
      Skip(1, "bad checksum or end", out);
      continue;
    }
    // Garbage ahead of the frame goes out first, which keeps the arrival order.
    FlushSkipped(out);
    out.push_back(Piece{{pending_.begin(), pending_.begin() + static_cast<long>(n + 4)}, true});
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n + 4));
  }
  // Skipped bytes are reported once nothing they could belong to waits.
  if (pending_.empty()) FlushSkipped(out);
}

}  // namespace corvane::sim
