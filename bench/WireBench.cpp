// Exchanges against the simulator with wire timing: how close the library
// comes to the line's own limit (every request and reply byte 10 bit times),
// beside a raw loop on the same line, which shows what the medium adds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "BenchLines.h"
#include "Exchanges.h"
#include "LineFacts.h"

namespace corvane::bench {
namespace {

struct WireLineCase {
  int portNumber;
  int baudCode;
  bool fullLine;
  int Baud() const { return kLineSpeeds[baudCode]; }
};
constexpr WireLineCase kOne9600{kWire9600Port, LineSpeedCode(9600), false};
constexpr WireLineCase kOne115200{kWire115200Port, LineSpeedCode(115200), false};
constexpr WireLineCase kFull9600{kFullLine9600Port, LineSpeedCode(9600), true};
constexpr WireLineCase kFull115200{kFullLine115200Port, LineSpeedCode(115200), true};

// The scan of a full line: every ID answers its ping.
const std::vector<ExchangeCase>& ScanPings() {
  static const std::vector<ExchangeCase> pings = [] {
    std::vector<ExchangeCase> v;
    for (int id = kFirstModuleId; id <= kLastModuleId; ++id) v.push_back({BuildFrame(id, FC_PING, {}), 7, {}, {}});
    return v;
  }();
  return pings;
}

bool ScanFullLine() {
  int ids[kLastModuleId], count = 0;
  return KQ_MVD_Light_Get_AllSlaveIP(ids, &count) == 1 && count == kLastModuleId;
}

// Wire time of the bytes one call puts on the line, both ways, as the
// simulator logged them.
double WireNanoseconds(sim::PtyLine& line, const WireLineCase& l,
                       const std::function<bool()>& call) {
  line.ClearLog();
  if (!call()) return 0;
  size_t bytes = 0;
  for (const sim::LogEntry& e : line.Log())
    if (e.kind == sim::LogEntry::Kind::Request || e.kind == sim::LogEntry::Kind::Reply)
      bytes += e.bytes.size();
  return static_cast<double>(sim::WireTime(bytes, l.Baud()).count());
}

void Wire(benchmark::State& state, const WireLineCase& l, const std::function<bool()>& call) {
  sim::PtyLine& line = WireLine(l.portNumber, l.baudCode, l.fullLine);
  if (!OpenLibraryPort(l.portNumber, l.Baud())) return state.SkipWithError("port does not open");
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  state.counters["wire_ns"] = WireNanoseconds(line, l, call);
  KQ_MVD_Light_Disconnect();
}

void WireFloor(benchmark::State& state, const WireLineCase& l, const std::vector<ExchangeCase>& calls) {
  WireLine(l.portNumber, l.baudCode, l.fullLine);
  int fd = OpenRawPort(PortPath(l.portNumber), l.Baud());
  if (fd < 0) return state.SkipWithError("port does not open");
  for (auto _ : state) {
    for (const ExchangeCase& c : calls) {
      if (!RawExchange(fd, c.request, c.replyLength)) {
        state.SkipWithError("no reply");
        break;
      }
    }
  }
  ::close(fd);
}

void Common(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->MinTime(0.3)->Unit(
      benchmark::kMillisecond);
}

struct WireRow {
  const char* name;
  WireLineCase line;
  const ExchangeCase* exchange;  // null: the scan of the full line
};
const WireRow kRows[] = {
    {"SetIntensity_9600", kOne9600, &kSetIntensity},
    {"GetTriggerDelay_9600", kOne9600, &kGetTriggerDelay},
    {"SetIntensity_115200", kOne115200, &kSetIntensity},
    {"GetTriggerDelay_115200", kOne115200, &kGetTriggerDelay},
    {"ScanFullLine_9600", kFull9600, nullptr},
    {"ScanFullLine_115200", kFull115200, nullptr},
};

// Wire/<row> through the library, WireFloor/<row> as the raw loop.
const bool kRegistered = [] {
  for (const WireRow& row : kRows) {
    benchmark::RegisterBenchmark((std::string("Wire/") + row.name).c_str(),
                                 [row](benchmark::State& state) {
                                   Wire(state, row.line,
                                        row.exchange ? row.exchange->libraryCall : ScanFullLine);
                                 })
        ->Apply(Common);
    benchmark::RegisterBenchmark((std::string("WireFloor/") + row.name).c_str(),
                                 [row](benchmark::State& state) {
                                   WireFloor(state, row.line,
                                             row.exchange ? std::vector{*row.exchange} : ScanPings());
                                 })
        ->Apply(Common);
  }
  return true;
}();

}  // namespace

}  // namespace corvane::bench
