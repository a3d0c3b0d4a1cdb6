/*
 * Works out how long bytes take on the wire, and turns a finished reply into the bytes, delay and
 * log note that simulate a faulty line. The settings and the generator are shared by successive
 * replies, so a run repeats only if replies are shaped in the same order after the same Reset.
 */
#include "sim/Faults.h"

#include "Frame.h"
#include "LineFacts.h"

namespace corvane::sim {

// Multiplies before dividing to keep the fraction: 12 bytes at 9600 bit/s take 12500000 ns. A
// speed of 0 or less gives no time instead of a division by zero.
std::chrono::nanoseconds WireTime(size_t bytes, int bitsPerSecond) {
  if (bitsPerSecond <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10 * 1000000000LL / bitsPerSecond);
}

// Seeds again even when the settings are unchanged, which restarts the sequence.
void FaultInjector::Reset(const Faults& faults) {
  faults_ = faults;
  rng_.seed(faults.seed);
}

bool FaultInjector::Draw(double probability) {
  if (probability <= 0) return false;
  return std::uniform_real_distribution<double>(0, 1)(rng_) < probability;
}

ShapedReply FaultInjector::Shape(std::vector<uint8_t> reply, const std::vector<int>& otherIds) {
  ShapedReply out;
  out.delay = faults_.latency;
  if (faults_.jitter.count() > 0)
    out.delay += std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, faults_.jitter.count())(rng_));
  auto note = [&](const char* what) {
    out.note += (out.note.empty() ? "" : ", ") + std::string(what);
  };

  // Every draw is made for every reply, so one fault's setting does not shift
  // the others' sequences.
  const bool drop = Draw(faults_.drop), corrupt = Draw(faults_.corrupt),
             cut = Draw(faults_.shortReply), late = Draw(faults_.late), noise = Draw(faults_.noise),
             wrongId = Draw(faults_.wrongId);
  const size_t size = reply.size();  // "$" N ... checksum CR LF
  if (wrongId && size >= 7) {
    int other = reply[2] % kLastModuleId + kFirstModuleId;
    if (!otherIds.empty())
      other = otherIds[std::uniform_int_distribution<size_t>(0, otherIds.size() - 1)(rng_)];
    reply[2] = static_cast<uint8_t>(other);
    // Covers what lies between "$" and the checksum: in a 7-byte reply, bytes 1 to 3, stored at 4.
    // This must come before the corruption below, which it would otherwise undo.
    reply[size - 3] = XorOf(reply.data(), 1, static_cast<int>(size) - 4);
    note("wrong ID");
  }
  if (corrupt && size >= 7) {
    reply[size - 3] ^= 0xFF;
    note("corrupt checksum");
  }
  if (cut && size >= 7) {
    // Keep "$" and at most what comes before the checksum.
    reply.resize(std::uniform_int_distribution<size_t>(1, size - 3)(rng_));
    note("short");
  }
  if (late) {
    out.delay += faults_.lateBy;
    note("late");
  }
  if (noise) {
    int count = std::uniform_int_distribution<int>(1, 8)(rng_);
    for (int i = 0; i < count; ++i) {
      uint8_t b;
      // Draws again on a start byte, so that noise cannot pass for the start of a reply.
      do b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng_));
      while (b == START_BYTE);
      out.bytes.push_back(b);
    }
    note("noise");
  }
  // Only the reply is dropped: noise drawn with it is still sent, and without noise `bytes` stays
  // empty.
  if (drop) {
    note("dropped");
  } else {
    out.bytes.insert(out.bytes.end(), reply.begin(), reply.end());
  }
  if (!out.note.empty()) out.note = " [" + out.note + "]";
  return out;
}

}  // namespace corvane::sim
