// The exchanges the benchmarks time: each as the export, as the same command
// on a line, and as the bytes both put on the line, so that a raw loop can do
// the same.
#pragma once

#include <functional>

#include "BenchLines.h"
#include "Corvane.h"
#include "Frame.h"
#include "corvane/line.h"

namespace corvane::bench {

struct ExchangeCase {
  Frame request;
  int replyLength;
  std::function<bool()> libraryCall;  // the export; true when the call succeeded
  std::function<bool(corvane_line*)> lineCall;
};

inline const ExchangeCase kSetIntensity{
    BuildFrame(kModuleId, FC_WRITE, {REG_INTENSITY, 0, 128}), 7,
    [] { return KQ_MVD_Light_Set_Intensity(kModuleId, 0, 128) == 1; },
    [](corvane_line* line) { return corvane_set_intensity(line, kModuleId, 0, 128) == CORVANE_OK; }};

inline const ExchangeCase kGetTriggerDelay{
    BuildFrame(kModuleId, FC_READ, {REG_TRIGGER_DELAY, 0}), 10, [] {
      int delay = 0;
      return KQ_MVD_Light_Get_TriggerDelay(kModuleId, 0, &delay) == 1;
    },
    [](corvane_line* line) {
      int delay = 0;
      return corvane_get_trigger_delay(line, kModuleId, 0, &delay) == CORVANE_OK;
    }};

}  // namespace corvane::bench
