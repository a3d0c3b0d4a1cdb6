// Waiting on a silent line must cost no CPU: the reply reads sleep in poll.
#include <benchmark/benchmark.h>

#include "BenchLines.h"
#include "Corvane.h"
#include "LineFacts.h"

namespace corvane::bench {
namespace {

void SilentConnectSts(benchmark::State& state) {
  EnsureSilentLine();
  if (!OpenLibraryPort(kSilentPort, 9600)) return state.SkipWithError("port does not open");
  for (auto _ : state)
    if (KQ_MVD_Slave_ConnectSts() != 0) state.SkipWithError("a silent line answered");
  KQ_MVD_Light_Disconnect();
}

void EmptyLineScan(benchmark::State& state) {
  EnsureSilentLine();
  if (!OpenLibraryPort(kSilentPort, 9600)) return state.SkipWithError("port does not open");
  for (auto _ : state) {
    // Starting count at -1 makes a scan that returns 0 without setting it fail too; only a written
    // 0 passes. ids has room for every ID up to kLastModuleId.
    int ids[kLastModuleId], count = -1;
    if (KQ_MVD_Light_Get_AllSlaveIP(ids, &count) != 0 || count != 0)
      state.SkipWithError("an empty line answered");
  }
  KQ_MVD_Light_Disconnect();
}

}  // namespace

// The iteration count is fixed because each call is mostly waiting. Real time reports the length
// of the wait, and the CPU time beside it shows whether the wait slept.
BENCHMARK(SilentConnectSts)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EmptyLineScan)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace corvane::bench
