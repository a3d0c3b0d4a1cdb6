// One exchange against a module that answers at once, four ways side by
// side: through the export, through the same command on a line, as the least
// a C program can do on the same pseudo-terminal (the floor of the medium),
// and as a pyserial script.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchLines.h"
#include "Exchanges.h"

namespace corvane::bench {
namespace {

constexpr int kRepetitions = 25;
constexpr int kPyserialExchanges = 2000;

void Library(benchmark::State& state, const ExchangeCase& c) {
  Instant();
  if (!OpenLibraryPort(kInstantPort, 9600)) return state.SkipWithError("port does not open");
  for (auto _ : state) {
    if (!c.libraryCall()) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  KQ_MVD_Light_Disconnect();
}

// A line adds its lock, the discard before each request and the ID check.
void Line(benchmark::State& state, const ExchangeCase& c) {
  Instant();
  corvane_line* line = nullptr;
  if (corvane_line_open(PortPath(kInstantPort).c_str(), 9600, &line) != CORVANE_OK)
    return state.SkipWithError("line does not open");
  for (auto _ : state) {
    if (!c.lineCall(line)) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  corvane_line_close(line);
}

void Floor(benchmark::State& state, const ExchangeCase& c) {
  int fd = OpenRawPort(Instant().SlavePath(), 9600);
  if (fd < 0) return state.SkipWithError("pty does not open");
  for (auto _ : state) {
    if (!RawExchange(fd, c.request, c.replyLength)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  ::close(fd);
}

std::string HexOf(const Frame& f) {
  std::string hex;
  char b[3];
  for (int i = 0; i < f.size; ++i) {
    std::snprintf(b, sizeof b, "%02X", f.bytes[i]);
    hex += b;
  }
  return hex;
}

// One iteration is one run of the script; its own clocks give the time per
// exchange (wall as the iteration time, CPU as the counter cpu_ns), so
// that the interpreter's start-up is not counted.
void Pyserial(benchmark::State& state, const ExchangeCase& c) {
  const std::string command = "/usr/bin/python3 " CORVANE_BENCH_DIR "/pyserial_roundtrip.py " +
                              Instant().SlavePath() + " " + HexOf(c.request) + " " +
                              std::to_string(c.replyLength) + " " +
                              std::to_string(kPyserialExchanges);
  double cpuNs = 0;
  for (auto _ : state) {
    FILE* out = ::popen(command.c_str(), "r");
    double wall = 0, cpu = 0;
    int fields = out ? std::fscanf(out, "%lf %lf", &wall, &cpu) : 0;
    if (!out || ::pclose(out) != 0 || fields != 2) {
      state.SkipWithError("the pyserial script failed (is python3-serial installed?)");
      break;
    }
    state.SetIterationTime(wall / kPyserialExchanges / 1e9);
    cpuNs = cpu / kPyserialExchanges;
  }
  state.counters["cpu_ns"] = cpuNs;
}

void Common(benchmark::internal::Benchmark* b) {
  b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK_CAPTURE(Library, SetIntensity, kSetIntensity)->Apply(Common)->MinTime(0.2);
BENCHMARK_CAPTURE(Library, GetTriggerDelay, kGetTriggerDelay)->Apply(Common)->MinTime(0.2);
BENCHMARK_CAPTURE(Line, SetIntensity, kSetIntensity)->Apply(Common)->MinTime(0.2);
BENCHMARK_CAPTURE(Line, GetTriggerDelay, kGetTriggerDelay)->Apply(Common)->MinTime(0.2);
BENCHMARK_CAPTURE(Floor, SetIntensity, kSetIntensity)->Apply(Common)->MinTime(0.2);
BENCHMARK_CAPTURE(Floor, GetTriggerDelay, kGetTriggerDelay)->Apply(Common)->MinTime(0.2);
BENCHMARK_CAPTURE(Pyserial, SetIntensity, kSetIntensity)->Apply(Common)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(Pyserial, GetTriggerDelay, kGetTriggerDelay)->Apply(Common)->Iterations(1)->UseManualTime();

}  // namespace corvane::bench
