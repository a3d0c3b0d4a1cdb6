// The line on a real pseudo-terminal, driven through the library's serial layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Terminal.h"
#include "SimTestSupport.h"
#include "TempDir.h"

namespace corvane::sim::test {
namespace {

using corvane::test::TempDir;
using namespace std::chrono_literals;

constexpr serial::CommTimeouts kTimeouts{100, 1, 100, 0, 0};

// The host's end: the port as the library opens it, at a chosen speed.
class Host {
 public:
  Host(const std::string& device, int baud) : fd_(serial::Open(device)) {
    EXPECT_GE(fd_, 0) << device;
    EXPECT_TRUE(serial::Configure(fd_, baud, saved_));
  }
  ~Host() { serial::Close(fd_, saved_); }
  int Send(const Bytes& b) { return serial::Write(fd_, b.data(), int(b.size())); }
  Bytes Read(int n) {
    Bytes b(n);
    b.resize(serial::Read(fd_, b.data(), n, kTimeouts));
    return b;
  }
  Bytes Exchange(const Bytes& request, int replyBytes) {
    Send(request);
    return Read(replyBytes);
  }
  void SetSpeed(int baud) { EXPECT_TRUE(serial::Configure(fd_, baud, saved_)); }

 private:
  int fd_;
  serial::SavedTerminal saved_;
};

class PtyLineTest : public ::testing::Test {
 protected:
  std::string Link() const { return dir.Path("COM3"); }
  TempDir dir;
};

const Bytes kPing10 = FrameBytes(10, FC_PING, {});
const Bytes kPingAck10 = FrameBytes(10, RC_PING_ACK, {});

TEST_F(PtyLineTest, AnswersOverThePseudoTerminalAndLogsEachFrame) {
  PtyLine line({.link = Link(), .modules = {3, 10}});
  ASSERT_TRUE(line.Start()) << line.Error();
  EXPECT_EQ(std::filesystem::read_symlink(Link()), line.SlavePath());
  Host host(Link(), 9600);
  EXPECT_EQ(line.HostSpeed(), 9600);

  EXPECT_EQ(Hex(host.Exchange(FromHex("24 06 0A 57 05 02 C8 94 0D 0A"), 7)),
            "24 03 0A 61 68 0D 0A");
  EXPECT_EQ(line.Module(10)->channels[2].intensity, 200);
  EXPECT_EQ(host.Exchange(FrameBytes(7, FC_PING, {}), 7), Bytes{}) << "an absent ID is silence";

  std::vector<std::string> lines;
  for (const LogEntry& e : line.Log())
    if (e.kind != LogEntry::Kind::Note) lines.push_back(e.ToString());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "<- 24 06 0A 57 05 02 C8 94 0D 0A  module 10: set CH2 intensity 200",
                       "-> 24 03 0A 61 68 0D 0A  module 10: ack",
                       "<- 24 03 07 5A 5E 0D 0A  module 7: ping (no such module)",
                   }));
}

// The module hears the host only at its own speed: the speed the host set on
// its end of the terminal is read back from the simulator's open of the slave.
TEST_F(PtyLineTest, AHostAtAnotherSpeedIsNotUnderstood) {
  PtyLine line({.link = Link(), .modules = {10}, .baudCode = 2});
  ASSERT_TRUE(line.Start()) << line.Error();
  Host host(Link(), 9600);
  EXPECT_EQ(host.Exchange(kPing10, 7), Bytes{});
  host.SetSpeed(38400);
  EXPECT_EQ(line.HostSpeed(), 38400);
  EXPECT_EQ(host.Exchange(kPing10, 7), kPingAck10);
  host.SetSpeed(57600);
  EXPECT_EQ(line.HostSpeed(), 0);
  EXPECT_EQ(host.Exchange(kPing10, 7), Bytes{});
}

// With wire timing an exchange lasts at least its bytes' time on the wire
// (10 bit times each, both ways); latency comes on top.
TEST_F(PtyLineTest, WireTimingAndLatencyPaceTheReplies) {
  PtyLine line({.link = Link(),
                .modules = {10},
                .baudCode = 0,
                .faults = {.latency = 20ms, .wireTiming = true}});
  ASSERT_TRUE(line.Start()) << line.Error();
  Host host(Link(), 2400);
  const int exchanges = 5;
  const auto start = Clock::now();
  for (int i = 0; i < exchanges; ++i) ASSERT_EQ(host.Exchange(kPing10, 7), kPingAck10);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, exchanges * (WireTime(14, 2400) + 20ms));  // 58 ms + 20 ms each
  EXPECT_LT(elapsed, exchanges * (WireTime(14, 2400) + 20ms) + 2s);
}

TEST_F(PtyLineTest, LateRepliesAndStrayBytesReachTheHost) {
  PtyLine line({.link = Link(), .modules = {10}, .faults = {.late = 1, .lateBy = 600ms}});
  ASSERT_TRUE(line.Start()) << line.Error();
  Host host(Link(), 9600);
  const auto sent = Clock::now();
  host.Send(kPing10);
  EXPECT_EQ(host.Read(7), Bytes{}) << "not within the read's 107 ms";
  Bytes reply;
  for (int i = 0; i < 20 && reply.empty(); ++i) reply = host.Read(7);
  EXPECT_EQ(reply, kPingAck10) << "but later";
  EXPECT_GE(Clock::now() - sent, 600ms);
  line.Inject({0x01, 0x02});
  EXPECT_EQ(host.Read(2), (Bytes{0x01, 0x02}));
}

// Pulling the cable hangs up the host's port and removes the link; plugging
// in again gives a new terminal at the same path and the modules as they were.
TEST_F(PtyLineTest, UnplugAndPlugKeepTheModules) {
  PtyLine line({.link = Link(), .modules = {10}});
  ASSERT_TRUE(line.Start()) << line.Error();
  {
    Host host(Link(), 9600);
    ASSERT_EQ(host.Exchange(FrameBytes(10, FC_WRITE, {REG_INTENSITY, 1, 9}), 7).size(), 7u);
    line.Unplug();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Link())));
    EXPECT_EQ(host.Send(kPing10), 0) << "the port hung up";
    EXPECT_EQ(host.Read(7), Bytes{});
  }
  ASSERT_TRUE(line.Plug()) << line.Error();
  Host host(Link(), 9600);
  EXPECT_EQ(host.Exchange(kPing10, 7), kPingAck10);
  EXPECT_EQ(line.Module(10)->channels[1].intensity, 9);
  line.Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Link())));
}

// A stale link (its terminal gone) is replaced; anything else at the path is
// left alone and the start fails with a reason.
TEST_F(PtyLineTest, ReplacesOnlyAStaleLink) {
  std::filesystem::create_symlink("/dev/pts/no-such-terminal", Link());
  {
    PtyLine line({.link = Link()});
    ASSERT_TRUE(line.Start()) << line.Error();
    EXPECT_EQ(std::filesystem::read_symlink(Link()), line.SlavePath());
    PtyLine second({.link = Link()});
    EXPECT_FALSE(second.Start());
    EXPECT_NE(second.Error().find("already links"), std::string::npos) << second.Error();
    EXPECT_EQ(std::filesystem::read_symlink(Link()), line.SlavePath()) << "the first keeps it";
  }
  dir.Write("COM3", "a file");
  PtyLine line({.link = Link()});
  EXPECT_FALSE(line.Start());
  EXPECT_NE(line.Error().find("not a link"), std::string::npos) << line.Error();
  EXPECT_EQ(TempDir::Read(Link()), "a file");
}

TEST_F(PtyLineTest, RefusesABadConfiguration) {
  struct Case {
    const char* what;
    PtyLineConfig config;
    const char* error;
  };
  const Case cases[] = {
      {"no link", {.modules = {10}}, "no link"},
      {"ID 0", {.link = Link(), .modules = {0}}, "module ID 0"},
      {"ID 32", {.link = Link(), .modules = {3, 32}}, "module ID 32"},
      {"twice", {.link = Link(), .modules = {3, 3}}, "given twice"},
      {"no modules", {.link = Link(), .modules = {}}, "no modules"},
      {"speed code", {.link = Link(), .baudCode = 4}, "line-speed code"},
      {"no folder", {.link = dir.Path("missing/COM3")}, "missing/COM3"},
  };
  for (const Case& c : cases) {
    PtyLine line(c.config);
    EXPECT_FALSE(line.Start()) << c.what;
    EXPECT_NE(line.Error().find(c.error), std::string::npos) << c.what << ": " << line.Error();
  }
}

}  // namespace
}  // namespace corvane::sim::test
