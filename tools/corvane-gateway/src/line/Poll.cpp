/*
 * Queues the reads of a poll cycle and hands them out one per call. Next refills an empty queue
 * through ReadSteps once the period has passed, for the modules the image lists. Skip thins the
 * queue under way, while ReadEverything sets a flag that the next refill uses up.
 */
#include "line/Poll.h"

#include <algorithm>
#include <utility>

#include "corvane/facts.hpp"

namespace corvane::gateway {

std::vector<ReadStep> ReadSteps(int module, const Image& image, Readings readings) {
  std::vector<ReadStep> steps;
  for (const Value& value : Values()) {
    if (value.refresh == Refresh::kNever) continue;
    // After a plain refresh, a negative result from Unknown drops the value; with kEverything it
    // is read regardless.
    if (value.refresh == Refresh::kWhenFound && readings == Readings::kRefreshed &&
        image.Unknown(module, value.slot, value.count) < 0)
      continue;
    if (value.readChannel) {
      for (int channel = 0; channel < value.count; ++channel) steps.push_back({module, &value, channel});
    } else {
      steps.push_back({module, &value, -1});
    }
  }
  return steps;
}

std::optional<ReadStep> Poll::Next(const Image& image, Clock::time_point now) {
  if (cycle_.empty() && now >= nextCycle_) {
    // A cycle longer than the period starts the next at once.
    nextCycle_ = std::max(nextCycle_ + period_, now);
    for (int module : image.Modules()) {
      // Reading the flag also clears it, so the constants are reread in one cycle and then left
      // alone.
      bool everything = std::exchange(everything_[module], false);
      for (const ReadStep& step : ReadSteps(module, image, everything ? Readings::kEverything : Readings::kRefreshed))
        cycle_.push_back(step);
    }
  }
  if (cycle_.empty()) return std::nullopt;
  ReadStep step = cycle_.front();
  cycle_.pop_front();
  return step;
}

void Poll::Skip(int module) {
  std::erase_if(cycle_, [&](const ReadStep& step) { return step.module == module; });
}

void Poll::ReadEverything(int module) {
  if (corvane::is_module_id(module)) everything_[module] = true;
}

Poll::Clock::time_point Poll::NextCycle() const {
  // While steps remain the time is the earliest possible, so a caller waiting until then does not
  // wait.
  return cycle_.empty() ? nextCycle_ : Clock::time_point::min();
}

}  // namespace corvane::gateway
