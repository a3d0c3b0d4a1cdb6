// What a line's exchanges came to, for the metrics: counts by result and a
// histogram of their durations. Written by the line's thread, read by any.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "corvane/line.h"

namespace corvane::gateway {

class ExchangeStats {
 public:
  enum Result { kOk, kNoAnswer, kBadReply, kLineLost, kOther, kResultCount };
  static constexpr const char* kResultNames[kResultCount] = {"ok", "no_answer", "bad_reply", "line_lost", "other"};
  // Upper bounds of the histogram's buckets, in seconds (then +Inf).
  static constexpr std::array<double, 10> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0};

  void Add(int status, std::chrono::steady_clock::duration took) {
    results_[ResultOf(status)].fetch_add(1, std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(took).count();
    size_t bucket = 0;
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
    buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
    micros_.fetch_add(static_cast<uint64_t>(seconds * 1e6), std::memory_order_relaxed);
  }

  uint64_t Count(Result result) const { return results_[result].load(std::memory_order_relaxed); }
  // Exchanges no longer than kBuckets[i] (i == size: all of them).
  uint64_t AtMost(size_t i) const {
    uint64_t total = 0;
    for (size_t b = 0; b <= i && b < buckets_.size(); ++b) total += buckets_[b].load(std::memory_order_relaxed);
    return total;
  }
  double Seconds() const { return static_cast<double>(micros_.load(std::memory_order_relaxed)) / 1e6; }

 private:
  static Result ResultOf(int status) {
    switch (status) {
      case CORVANE_OK: return kOk;
      case CORVANE_ERR_NO_ANSWER: return kNoAnswer;
      case CORVANE_ERR_BAD_REPLY: return kBadReply;
      case CORVANE_ERR_LINE_LOST: return kLineLost;
      default: return kOther;
    }
  }
  std::array<std::atomic<uint64_t>, kResultCount> results_{};
  std::array<std::atomic<uint64_t>, kBuckets.size() + 1> buckets_{};
  std::atomic<uint64_t> micros_{0};
};

}  // namespace corvane::gateway
