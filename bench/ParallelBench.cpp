// Lines in parallel: two lines on two simulators with wire timing, a thread
// for each, against one line with one thread. Lines share no lock, so two
// should give twice the exchanges per second of one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BenchLines.h"
#include "LineFacts.h"
#include "corvane/line.h"

namespace corvane::bench {
namespace {

constexpr int kExchangesPerThread = 20;  // per iteration

void Lines(benchmark::State& state, int lineCount, int baud, const int* ports) {
  std::vector<corvane_line*> lines;
  for (int i = 0; i < lineCount; ++i) {
    const int port = ports[i];
    WireLine(port, LineSpeedCode(baud), false);
    corvane_line* line = nullptr;
    if (corvane_line_open(PortPath(port).c_str(), baud, &line) != CORVANE_OK) {
      for (corvane_line* l : lines) corvane_line_close(l);
      return state.SkipWithError("line does not open");
    }
    lines.push_back(line);
  }
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    // One thread even for the one line, so both sides pay the same start.
    std::vector<std::thread> threads;
    for (corvane_line* line : lines)
      threads.emplace_back([line, &failed] {
        for (int k = 0; k < kExchangesPerThread; ++k)
          if (corvane_set_intensity(line, kModuleId, 0, k) != CORVANE_OK) failed = true;
      });
    for (std::thread& t : threads) t.join();
    if (failed) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  // Exchanges per iteration; report.py turns them into a rate.
  state.counters["exchanges"] = lineCount * kExchangesPerThread;
  for (corvane_line* line : lines) corvane_line_close(line);
}

void Common(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->MinTime(0.3)->Unit(
      benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(Lines, One_9600, 1, 9600, kParallel9600Ports)->Apply(Common);
BENCHMARK_CAPTURE(Lines, Two_9600, 2, 9600, kParallel9600Ports)->Apply(Common);
BENCHMARK_CAPTURE(Lines, One_115200, 1, 115200, kParallel115200Ports)->Apply(Common);
BENCHMARK_CAPTURE(Lines, Two_115200, 2, 115200, kParallel115200Ports)->Apply(Common);

}  // namespace corvane::bench
