// The reply reads against a real pseudo-terminal: start-byte search, body
// assembly, the retry schedules and what a silent wait costs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "CorvaneApp.h"
#include "PtyPeer.h"

using namespace corvane::test;
using Clock = std::chrono::steady_clock;

namespace {

// Drives the port calls of CCorvaneApp against a pseudo-terminal whose far end is PtyPeer, and
// checks both the bytes and the time they cost. The fixture opens the port before each test; the
// test then sends raw bytes from the peer and looks at the count a read returns and at buf.
// Seconds and CpuSeconds are taken before and after a call, so that a wait can be told from a busy
// loop.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system time of the whole process, all its threads included.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    app.m_nPortNum = peer.portNumber();
    // The port number has to be set first. If the open fails, the fatal assertion keeps the test
    // body from running.
    ASSERT_EQ(app.OpenComPort(), 1);
  }
  // Declared before app, so it is destroyed after it: the far end outlives the application object
  // that has it open.
  PtyPeer peer;
  CCorvaneApp app;
  uint8_t buf[corvane::kMaxFrameBytes] = {};
};

TEST_F(Transport, ZeroOrNegativeLengthReadsNothing) {
  peer.Send(FromHex("24 03 0A A5 AC 0D 0A"));
  EXPECT_EQ(app.ReadReply(buf, 0), -1);
  EXPECT_EQ(app.ReadReplyFast(buf, -3), -1);
  // A refused length gives -1, not the 0 of a silent line, and must not consume anything, so the
  // whole reply can still be read.
  EXPECT_EQ(app.ReadReply(buf, 7), 7) << "the bytes are still there";
}

TEST_F(Transport, SkipsBytesBeforeTheStartByte) {
  peer.Send(FromHex("0D 0A 24 03 0A A5 AC 0D 0A"));
  ASSERT_EQ(app.ReadReply(buf, 7), 7);
  EXPECT_EQ(Hex(Bytes(buf, buf + 7)), "24 03 0A A5 AC 0D 0A");
}

TEST_F(Transport, AssemblesAReplySplitOverGaps) {
  peer.Send(FromHex("24 05"));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    peer.Send(FromHex("0A 05 02"));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    peer.Send(FromHex("C8 9A 0D 0A"));
  });
  int n = app.ReadReply(buf, 9);
  // The join comes before the assertion, because ASSERT_EQ returns on failure and destroying a
  // thread that is still joinable ends the program.
  later.join();
  ASSERT_EQ(n, 9);
  EXPECT_EQ(Hex(Bytes(buf, buf + 9)), "24 05 0A 05 02 C8 9A 0D 0A");
}

TEST_F(Transport, ShortReplyCountsWhatCame) {
  peer.Send(FromHex("24 03 0A A5"));
  auto t0 = Clock::now();
  // The start byte counts too. The waits add up to 5 * 103 + 5 * 5 = 540 ms, well under the limit
  // below.
  EXPECT_EQ(app.ReadReply(buf, 7), 4);
  // Five empty body reads of (3 + 100) ms and five 5 ms sleeps.
  EXPECT_LT(Seconds(Clock::now() - t0), 1.5);
}

TEST_F(Transport, SilentLineGivesUpOnScheduleWithoutBusyWaiting) {
  struct Row {
    const char* what;
    bool fast;
    // The lower bounds matter as much as the upper ones: a read that gave up sooner would miss
    // slow modules.
    double minSeconds, maxSeconds;
  } rows[] = {{"normal read", false, 1.0, 2.0}, {"fast read", true, 0.15, 0.6}};
  for (const Row& r : rows) {
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    int n = r.fast ? app.ReadReplyFast(buf, 7) : app.ReadReply(buf, 7);
    double wall = Seconds(Clock::now() - t0);
    double cpu = CpuSeconds() - cpu0;
    EXPECT_EQ(n, 0) << r.what;
    EXPECT_GT(wall, r.minSeconds) << r.what;
    EXPECT_LT(wall, r.maxSeconds) << r.what;
    // For a wait of 1 s this allows 50 ms of processor time.
    EXPECT_LT(cpu, 0.05 * wall) << r.what << ": CPU time while waiting";
  }
}

TEST_F(Transport, EndlessNoiseEndsTheStartByteSearch) {
  // None of these bytes is the start byte 24, so without a limit on skipped bytes the search would
  // last as long as the noise.
  peer.Send(Bytes(600, 0x55));
  auto t0 = Clock::now();
  EXPECT_EQ(app.ReadReply(buf, 7), 0);
  EXPECT_LT(Seconds(Clock::now() - t0), 1.0) << "gives up after a bounded number of bytes";
}

TEST_F(Transport, AStartByteInsideTheBodyIsData) {
  // The read layer does not judge the checksum: 03 ^ 0A ^ 61 is 68, yet the read returns all 7
  // bytes.
  peer.Send(FromHex("24 03 0A 61 24 0D 0A"));
  ASSERT_EQ(app.ReadReply(buf, 7), 7);
  EXPECT_EQ(buf[4], 0x24);
}

TEST_F(Transport, BytesPastTheReplyWaitForTheNextReadUntilThePortReopens) {
  peer.Send(FromHex("24 03 0A A5 AC 0D 0A 24 03 0B A5 AD 0D 0A 24 03"));
  ASSERT_EQ(app.ReadReply(buf, 7), 7);
  EXPECT_EQ(Hex(Bytes(buf, buf + 7)), "24 03 0A A5 AC 0D 0A");
  ASSERT_EQ(app.ReadReply(buf, 7), 7);
  EXPECT_EQ(Hex(Bytes(buf, buf + 7)), "24 03 0B A5 AD 0D 0A") << "the next one, in order";
  ASSERT_EQ(app.OpenComPort(), 1);
  // The two bytes 24 03 left over would satisfy this read, so 0 shows that they are gone.
  EXPECT_EQ(app.ReadReplyFast(buf, 2), 0) << "reopening discards what was still waiting";
}

TEST_F(Transport, WriteSendsEveryByteAndNeedsAnOpenPort) {
  const uint8_t frame[] = {0x24, 0x03, 0x0A, 0x5A, 0x53, 0x0D, 0x0A};
  EXPECT_EQ(app.WritePort(frame, 7), 7);
  // The bytes reach the peer some time after the write returns, so wait before comparing.
  ASSERT_TRUE(peer.WaitForFrames(1));
  EXPECT_EQ(Hex(peer.Received()), "24 03 0A 5A 53 0D 0A");
  app.KQ_MVD_Light_Disconnect();
  EXPECT_EQ(app.WritePort(frame, 7), 0);
}

TEST_F(Transport, AnUnpluggedDeviceEndsCallsInBoundedTimeWithoutSpinning) {
  peer.Unplug();
  double cpu0 = CpuSeconds();
  auto t0 = Clock::now();
  EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 0);
  EXPECT_EQ(app.ReadReply(buf, 7), 0);
  double wall = Seconds(Clock::now() - t0);
  EXPECT_LT(wall, 3.0);
  // The fixed 0.01 s is for calls that fail at once, where 5 % of the wall time would be next to
  // nothing.
  EXPECT_LT(CpuSeconds() - cpu0, 0.05 * wall + 0.01);
  app.KQ_MVD_Light_Disconnect();
  EXPECT_EQ(app.KQ_MVD_ComPort_Connect(), 0) << "the device is gone";
}

}  // namespace
