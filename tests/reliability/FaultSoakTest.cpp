// A long mixed run of every command family against a simulated line that
// drops, corrupts, cuts, delays and garbles its replies, with the
// simulator's log as the witness of what each call was answered.
//
//   CORVANE_SOAK_EXCHANGES  exchanges to run (10000 here; 100000 for the full run)
//   CORVANE_SOAK_TIMING     "port" for the port's real read timing (default:
//                           the same schedule with every wait half as long)
//   CORVANE_SOAK_SEED       first fault seed (default 1)
// The full run (about half an hour):
//   CORVANE_SOAK_EXCHANGES=100000 CORVANE_SOAK_TIMING=port
//     build/tests/reliability/corvane_reliability_tests --gtest_filter='FaultSoak*'
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ExportCatalogue.h"
#include "ReliabilitySupport.h"
#include "TestSeam.h"

namespace corvane::reliability {
namespace {

using corvane::sim::Faults;
using corvane::sim::LogEntry;
using Clock = std::chrono::steady_clock;

using catalogue::Args;
using catalogue::Export;
using catalogue::kList;
using catalogue::Outputs;

constexpr int kId = 10;

// What decides a call's result, read from the exchanges it caused.
enum class Witness {
  Every,  // 1 exactly when every exchange was answered validly
  First,  // 1 exactly when the first was (the initialise command)
  None,   // always 1 (the parameter file)
  Scan,   // the pings of a scan
};

struct Op {
  const char* name;  // the export; its outputs and its call come from the catalogue
  int weight;
  int exchanges;  // how many it sends when all goes well
  Witness witness;
  bool checksId;  // a reply with another module's ID fails it
  Args (*args)(std::mt19937&);
};

int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

#define OP(name, weight, exchanges, witness, checksId, ...)                            \
  Op {                                                                                 \
    name, weight, exchanges, Witness::witness, checksId, [](std::mt19937& r) -> Args { \
      (void)r;                                                                         \
      return {__VA_ARGS__};                                                            \
    }                                                                                  \
  }

// Every export that works over the line, the scans and the parameter file
// rarely (each is many exchanges), the line speed and ID kept as they are.
const Op kOps[] = {
    OP("KQ_MVD_Slave_ConnectSts", 6, 1, Every, false, .id = kId),
    OP("KQ_MVD_Light_Get_SlaveIP", 1, kLastModuleId, Scan, false, .id = kId),
    OP("KQ_MVD_Light_Get_AllSlaveIP", 1, kLastModuleId, Scan, false, .id = kId),
    OP("KQ_MVD_Light_Slave_Init", 1, 21, First, false, .id = kId),
    OP("KQ_MVD_Light_Set_SlaveIP", 2, 1, Every, true, .id = kId, .v = {kId}),
    OP("KQ_MVD_Light_Set_CommMod", 2, 1, Every, true, .id = kId, .v = {Pick(r, 0, 1)}),
    OP("KQ_MVD_Light_Get_CommMod", 2, 1, Every, true, .id = kId),
    OP("KQ_MVD_Light_Set_Baudrate", 2, 1, Every, true, .id = kId, .v = {1}),
    OP("KQ_MVD_Light_Get_Baudrate", 2, 1, Every, true, .id = kId),
    OP("KQ_MVD_SaveLightParam", 1, 16, None, true, .id = kId),
    OP("KQ_MVD_LoadLightParam", 1, 0, None, true, .id = kId),
    OP("KQ_MVD_Light_Set_Intensity", 8, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3),
       .v = {Pick(r, 0, 255)}),
    OP("KQ_MVD_Light_Get_Intensity", 8, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3)),
    OP("KQ_MVD_Light_Set_AllIntensity", 3, 1, Every, true, .id = kId,
       .v = {Pick(r, 0, 255), Pick(r, 0, 255), Pick(r, 0, 255), Pick(r, 0, 255)}),
    OP("KQ_MVD_Light_SetChStsOnOff", 4, 1, Every, false, .id = kId, .channel = Pick(r, 0, 3),
       .v = {Pick(r, 0, 1)}),
    OP("KQ_MVD_Light_Set_AllChStsOnOff", 3, 1, Every, true, .id = kId, .v = {Pick(r, 0, 15)}),
    OP("KQ_MVD_Light_Get_AllChStsOnOff", 3, 1, Every, true, .id = kId),
    OP("KQ_MVD_Light_SelChn", 2, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3)),
    OP("KQ_MVD_Light_Set_Intensity_ChanelSts", 2, 1, Every, true, .id = kId, .channel = Pick(r, 0, 15),
       .v = {Pick(r, 0, 255), Pick(r, 0, 255), Pick(r, 0, 255), Pick(r, 0, 255)}),
    OP("KQ_MVD_Light_Set_TriggerDelay", 4, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3),
       .v = {Pick(r, 0, 65535)}),
    OP("KQ_MVD_Light_Get_TriggerDelay", 4, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3)),
    OP("KQ_MVD_Light_Set_StrobeDuration", 4, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3),
       .v = {Pick(r, 0, 65535)}),
    OP("KQ_MVD_Light_Get_StrobeDuration", 4, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3)),
    OP("KQ_MVD_Light_SetCHMode", 3, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3),
       .v = {Pick(r, 0, 4)}),
    OP("KQ_MVD_Light_GetCHMode", 3, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3)),
    OP("KQ_MVD_Light_Set_CurrentOut", 3, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3),
       .v = {Pick(r, 0, 8000)}),
    OP("KQ_MVD_Light_Get_CurrentOut", 3, 1, Every, true, .id = kId, .channel = Pick(r, 0, 3)),
    OP("KQ_MVD_Light_Set_AllCurrentOut", 2, 1, Every, true, .id = kId,
       .v = {Pick(r, 0, 8000), Pick(r, 0, 8000), Pick(r, 0, 8000), Pick(r, 0, 8000)}),
    OP("KQ_MVD_Light_Set_CurrentOut_ChanelSts", 2, 1, Every, true, .id = kId,
       .channel = Pick(r, 0, 15),
       .v = {Pick(r, 0, 8000), Pick(r, 0, 8000), Pick(r, 0, 8000), Pick(r, 0, 8000)}),
    OP("KQ_MVD_Light_SaveParamToFlash", 2, 1, Every, true, .id = kId),
    OP("KQ_MVD_Light_Get_ManuInfo", 3, 1, Every, true, .id = kId),
    OP("KQ_MVD_Light_Get_CurrentVer", 3, 2, Every, true, .id = kId),
};

// One request the simulator received and what it made of its reply.
struct Seen {
  int id;                            // the module ID the request addressed
  std::optional<std::string> reply;  // the reply's log text; none when no module answered
};

std::vector<Seen> Exchanges(const std::vector<LogEntry>& log) {
  std::vector<Seen> seen;
  for (const LogEntry& e : log) {
    if (e.kind == LogEntry::Kind::Request)
      seen.push_back({e.bytes.size() > 2 ? e.bytes[2] : -1, std::nullopt});
    else if (e.kind == LogEntry::Kind::Reply && !seen.empty())
      seen.back().reply = e.text;
  }
  return seen;
}

// A reply the library must accept: not dropped, its checksum intact, not
// cut short, and from the addressed module where the command checks that.
// Stray bytes before it and lateness within the read's wait do no harm.
bool Valid(const Seen& s, bool checksId) {
  if (!s.reply) return false;
  const std::string& t = *s.reply;
  std::string faults = t.rfind(" [") == std::string::npos ? "" : t.substr(t.rfind(" ["));
  auto has = [&](const char* what) { return faults.find(what) != std::string::npos; };
  return !has("dropped") && !has("corrupt") && !has("short") && !(checksId && has("wrong ID"));
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

class FaultSoak : public SimulatedLineTest {};

TEST_F(FaultSoak, EveryResultMatchesWhatTheLineAnswered) {
  const int target = EnvInt("CORVANE_SOAK_EXCHANGES", 10000);
  const char* timingName = std::getenv("CORVANE_SOAK_TIMING");
  const bool portTiming = timingName && std::string(timingName) == "port";
  const ReadTiming timing = portTiming ? kPortReadTiming : kHalfTiming;
  const milliseconds normalBound = ExchangeBound(timing, timing.normal);
  const milliseconds fastBound = ExchangeBound(timing, timing.fast);

  // A nearly full line: the scans meet answering and silent IDs.
  std::vector<int> modules;
  for (int id = kFirstModuleId; id <= kLastModuleId; ++id)
    if (id < 20 || id > 22) modules.push_back(id);
  // The soak covers the catalogue's every export that works over the line.
  for (const Export& e : catalogue::kExports) {
    if (!e.OnTheLine()) continue;
    EXPECT_TRUE(std::any_of(std::begin(kOps), std::end(kOps), [&](const Op& op) { return e.name == op.name; }))
        << e.name << " is not in the soak";
  }

  StartLine({.modules = modules});
  Connect();
  TestSeam::SetReadTiming(app, timing);
  const std::string file = dir.Path("Option.ini");

  // Late replies come within the normal read's wait, so none is left over
  // for the next call; the fast read (the scans) gets none.
  Faults faults;
  faults.jitter = std::chrono::microseconds(1000);
  faults.drop = 0.004;
  faults.shortReply = 0.004;
  faults.corrupt = 0.02;
  faults.wrongId = 0.02;
  faults.noise = 0.05;
  faults.late = 0.01;
  faults.lateBy = milliseconds(portTiming ? 300 : 60);
  const uint64_t firstSeed = static_cast<uint64_t>(EnvInt("CORVANE_SOAK_SEED", 1));

  std::vector<int> weights;
  for (const Op& op : kOps) weights.push_back(op.weight);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::mt19937 rng(static_cast<uint32_t>(firstSeed));

  struct Tally {
    int calls = 0, ones = 0;
    double maxSeconds = 0;
  };
  std::map<std::string, Tally> tally;
  double maxExchangeSeconds = 0;  // of the calls that are one exchange
  int exchanges = 0, calls = 0, faultsSeen = 0;

  // Warm up before the descriptors and memory are counted.
  for (int k = 0, value; k < 50; ++k) app.KQ_MVD_Light_Get_Intensity(kId, k % 4, &value);
  line->ClearLog();
  const int fdsBefore = OpenDescriptors();
  const long rssBefore = ResidentKb();
  const auto runStart = Clock::now();

  while (exchanges < target) {
    const Op& op = kOps[pick(rng)];
    Faults f = faults;
    f.seed = firstSeed + static_cast<uint64_t>(calls);
    if (op.witness == Witness::Scan) f.late = 0;
    line->SetFaults(f);
    app.m_nDesID = kId;

    const Export& e = catalogue::Named(op.name);
    Args args = op.args(rng);
    args.file = file.c_str();
    Outputs out;
    const auto start = Clock::now();
    const int result = e.Call(app, args, out);
    const double seconds = Seconds(Clock::now() - start);
    std::vector<Seen> seen = Exchanges(line->Log());
    line->ClearLog();
    ++calls;
    exchanges += static_cast<int>(seen.size());
    for (const Seen& s : seen) faultsSeen += !Valid(s, true);

    SCOPED_TRACE(std::string(op.name) + ", call " + std::to_string(calls) + ", seed " +
                 std::to_string(f.seed));
    Tally& t = tally[op.name];
    ++t.calls;
    t.ones += result == 1;
    t.maxSeconds = std::max(t.maxSeconds, seconds);
    if (op.exchanges == 1) maxExchangeSeconds = std::max(maxExchangeSeconds, seconds);

    // Each exchange within its bound.
    const milliseconds bound = op.witness == Witness::Scan ? fastBound : normalBound;
    ASSERT_LE(seconds, Seconds(bound * std::max<size_t>(seen.size(), 1))) << seen.size() << " exchanges";

    // The result, from the witness.
    int expected = 0;
    bool allValid = std::all_of(seen.begin(), seen.end(),
                                [&](const Seen& s) { return Valid(s, op.checksId); });
    switch (op.witness) {
      case Witness::Every:
        expected = allValid && static_cast<int>(seen.size()) == op.exchanges;
        ASSERT_LE(seen.size(), static_cast<size_t>(op.exchanges));
        break;
      case Witness::First:
        expected = !seen.empty() && Valid(seen.front(), op.checksId);
        if (expected) {
          ASSERT_EQ(static_cast<int>(seen.size()), op.exchanges);
        }
        break;
      case Witness::None:
        expected = 1;
        ASSERT_EQ(static_cast<int>(seen.size()), op.exchanges);
        break;
      case Witness::Scan: {
        std::vector<int> answered;
        for (const Seen& s : seen)
          if (Valid(s, false)) answered.push_back(s.id);
        expected = !answered.empty();
        if (e.writes & kList) {
          ASSERT_EQ(seen.size(), 31u);
          ASSERT_EQ(out.n[0], static_cast<int>(answered.size()));
          EXPECT_EQ(std::vector<int>(out.list.begin(), out.list.begin() + out.n[0]), answered);
          EXPECT_TRUE(std::all_of(out.list.begin() + out.n[0], out.list.end(),
                                  [](int v) { return v == catalogue::kUnset; }));
        } else if (expected) {
          ASSERT_EQ(out.n[0], answered.front());
          ASSERT_EQ(seen.back().id, answered.front()) << "the scan goes on after an answer";
        }
        break;
      }
    }
    ASSERT_EQ(result, expected);

    // Outputs only on success, apart from those written on failure by design.
    const unsigned changed = out.Changed();
    ASSERT_EQ(changed & ~e.writes, 0u) << "an output the command does not have";
    if (result == 0) {
      ASSERT_EQ(changed & ~e.writtenOnFailure, 0u) << "output written on failure";
    }
  }
  const double runSeconds = Seconds(Clock::now() - runStart);
  const int fdsAfter = OpenDescriptors();
  const long rssAfter = ResidentKb();

  std::cout << "soak: " << exchanges << " exchanges, " << calls << " calls in " << runSeconds
            << " s (" << (portTiming ? "port" : "half") << " timing), " << faultsSeen
            << " faulty replies\n"
            << "  longest one-exchange call " << maxExchangeSeconds * 1000 << " ms (bound "
            << normalBound.count() << " ms)\n"
            << "  descriptors " << fdsBefore << " -> " << fdsAfter << ", resident " << rssBefore
            << " -> " << rssAfter << " kB\n";
  for (const auto& [name, t] : tally)
    std::cout << "  " << name << ": " << t.ones << "/" << t.calls << " succeeded, longest "
              << t.maxSeconds * 1000 << " ms\n";

  EXPECT_EQ(fdsAfter, fdsBefore);
  // The sanitizers' quarantine holds freed memory back by design; their leak
  // check covers this build instead.
  if (!kSanitized) {
    EXPECT_LT(rssAfter - rssBefore, 4096) << "kB of resident memory gained";
  }
  EXPECT_GT(faultsSeen, 0);
  for (const Op& op : kOps) EXPECT_GT(tally[op.name].calls, 0) << op.name << " never ran";
}

}  // namespace
}  // namespace corvane::reliability
