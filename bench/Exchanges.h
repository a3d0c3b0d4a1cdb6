// The exchanges the benchmarks time: each as the library call and as the
// bytes it puts on the line, so that a raw loop can do the same.
#pragma once

#include <functional>

#include "BenchLines.h"
#include "Corvane.h"
#include "Frame.h"

namespace corvane::bench {

struct ExchangeCase {
  Frame request;
  int replyLength;
  std::function<bool()> libraryCall;  // true when the call succeeded
};

inline const ExchangeCase kSetIntensity{
    BuildFrame(kModuleId, FC_WRITE, {REG_INTENSITY, 0, 128}), 7,
    [] { return KQ_MVD_Light_Set_Intensity(kModuleId, 0, 128) == 1; }};

inline const ExchangeCase kGetTriggerDelay{
    BuildFrame(kModuleId, FC_READ, {REG_TRIGGER_DELAY, 0}), 10, [] {
      int delay = 0;
      return KQ_MVD_Light_Get_TriggerDelay(kModuleId, 0, &delay) == 1;
    }};

}  // namespace corvane::bench
