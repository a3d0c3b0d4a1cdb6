// The cable pulled between exchanges, while a module is about to answer and
// while its reply is on the wire: every call gives 0 within its bound without
// spinning, and the port opens again once the line is back.
#include <iostream>
#include <thread>

#include "ReliabilitySupport.h"

namespace corvane::reliability {
namespace {

using corvane::sim::LogEntry;
using Clock = std::chrono::steady_clock;

constexpr int kId = 10;

struct Timed {
  int result;
  double wall;  // seconds
  double cpu;   // seconds of the calling thread
};

template <class Call>
Timed Time(Call call) {
  const double cpu = ThreadCpuSeconds();
  const auto start = Clock::now();
  int result = call();
  return {result, Seconds(Clock::now() - start), ThreadCpuSeconds() - cpu};
}

// Waiting must not cost the processor: a few per cent of the wall time, and
// a little absolute room for the calls that return at once.
void ExpectNoSpinning(const Timed& t, const char* what) {
  std::cout << "unplug, " << what << ": " << t.wall * 1000 << " ms wall, " << t.cpu * 1000
            << " ms CPU\n";
  EXPECT_LE(t.cpu, 0.02 + 0.05 * t.wall) << "CPU " << t.cpu << " s over " << t.wall << " s";
}

class Unplug : public SimulatedLineTest {
 protected:
  const double bound = Seconds(ExchangeBound(kPortReadTiming, kPortReadTiming.normal));

  void ExpectBackAfterReplug() {
    ASSERT_TRUE(line->Plug()) << line->Error();
    EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 1);
    app.KQ_MVD_Light_Slave_Connect(kId);
    EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 1);
    EXPECT_EQ(app.KQ_MVD_Light_Set_Intensity(kId, 2, 77), 1);
    EXPECT_EQ(line->Module(kId)->channels[2].intensity, 77);
  }
  // Pulls the cable once the line has logged an entry of `kind`, `after` later.
  std::thread UnplugOnceLogged(LogEntry::Kind kind, milliseconds after) {
    return std::thread([this, kind, after] {
      line->WaitForLog(
          [kind](const std::vector<LogEntry>& log) {
            for (const LogEntry& e : log)
              if (e.kind == kind) return true;
            return false;
          },
          milliseconds(5000));
      std::this_thread::sleep_for(after);
      line->Unplug();
    });
  }
};

TEST_F(Unplug, BetweenExchangesEveryCallFailsAndTheLineComesBack) {
  StartLine({.modules = {kId}});
  Connect();
  app.KQ_MVD_Light_Slave_Connect(kId);
  ASSERT_EQ(app.KQ_MVD_Slave_ConnectSts(), 1);
  line->Unplug();

  int value = -1, board = -1, year = -1, batch = -1, ids[kLastModuleId] = {}, count = -1;
  unsigned char version = 0, revision = 0, pld = 0, month = 0, day = 0;
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"ConnectSts", [&] { return app.KQ_MVD_Slave_ConnectSts(); }},
      {"Set_Intensity", [&] { return app.KQ_MVD_Light_Set_Intensity(kId, 0, 10); }},
      {"Get_TriggerDelay", [&] { return app.KQ_MVD_Light_Get_TriggerDelay(kId, 1, &value); }},
      {"SetChStsOnOff", [&] { return app.KQ_MVD_Light_SetChStsOnOff(kId, 1, 1); }},
      {"Get_ManuInfo",
       [&] {
         return app.KQ_MVD_Light_Get_ManuInfo(kId, &board, &version, &revision, &year, &month,
                                              &day, &batch);
       }},
      {"Get_CurrentVer",
       [&] { return app.KQ_MVD_Light_Get_CurrentVer(kId, &version, &revision, &pld); }},
      {"Slave_Init", [&] { return app.KQ_MVD_Light_Slave_Init(kId); }},
      {"Get_AllSlaveIP", [&] { return app.KQ_MVD_Light_Get_AllSlaveIP(ids, &count); }},
      // The link is gone: the port does not open.
      {"ComPort_Connect", [&] { return app.KQ_MVD_ComPort_Connect(); }},
      {"ConnectSts with no port", [&] { return app.KQ_MVD_Slave_ConnectSts(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timed t = Time(c.call);
    EXPECT_EQ(t.result, 0);
    EXPECT_LE(t.wall, bound);
    ExpectNoSpinning(t, c.name);
  }
  EXPECT_EQ(value, -1);
  EXPECT_EQ(board, -1);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(app.IsPortOpen());
  ExpectBackAfterReplug();
}

// The reply would come 400 ms after the request: the cable goes first.
TEST_F(Unplug, WhileTheModuleIsAboutToAnswer) {
  StartLine({.modules = {kId}, .faults = {.latency = std::chrono::microseconds(400000)}});
  Connect();
  std::thread puller = UnplugOnceLogged(LogEntry::Kind::Reply, milliseconds(100));
  int delay = -1;
  Timed t = Time([&] { return app.KQ_MVD_Light_Get_TriggerDelay(kId, 0, &delay); });
  puller.join();
  EXPECT_EQ(t.result, 0);
  EXPECT_EQ(delay, -1);
  EXPECT_LE(t.wall, bound);
  ExpectNoSpinning(t, "reply due");

  // The port stays open on a hung-up line; the next call fails at once.
  Timed next = Time([&] { return app.KQ_MVD_Light_Get_TriggerDelay(kId, 0, &delay); });
  EXPECT_EQ(next.result, 0);
  EXPECT_LE(next.wall, bound);
  ExpectNoSpinning(next, "next call on the hung-up port");
  line->SetFaults({});
  ExpectBackAfterReplug();
}

// At 2400 bit/s the 16-byte reply takes 67 ms on the wire; the cable goes
// while it is being sent.
TEST_F(Unplug, WhileTheReplyIsOnTheWire) {
  StartLine({.modules = {kId}, .baudCode = 0, .faults = {.wireTiming = true}});
  app.m_nBaudrate = 2400;
  Connect();
  // Request 8 bytes (33 ms), then the reply: unplug about halfway through it.
  std::thread puller = UnplugOnceLogged(LogEntry::Kind::Reply, milliseconds(33 + 30));
  int board = -1, year = -1, batch = -1;
  unsigned char version = 0, revision = 0, month = 0, day = 0;
  Timed t = Time([&] {
    return app.KQ_MVD_Light_Get_ManuInfo(kId, &board, &version, &revision, &year, &month, &day,
                                         &batch);
  });
  puller.join();
  EXPECT_EQ(t.result, 0);
  EXPECT_EQ(board, -1);
  EXPECT_EQ(year, -1);
  EXPECT_LE(t.wall, bound);
  ExpectNoSpinning(t, "reply on the wire");
  ExpectBackAfterReplug();
}

}  // namespace
}  // namespace corvane::reliability
