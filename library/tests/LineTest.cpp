// The line interface against a scripted module on a real pseudo-terminal:
// the status each failure gets from its real cause, the checks a line makes
// that the exports do not, and the C++ layer's errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "CommandTestSupport.h"
#include "corvane/line.h"
#include "corvane/line.hpp"

using namespace corvane;
using namespace corvane::test;

namespace {

// Exercises the C functions on an open line, then the C++ wrapper that turns their statuses into
// exceptions, and last the mapping from port numbers to device paths. A test scripts the peer
// first, makes the call, then checks the status, the output and, where it matters, which frames
// went out. Replies are consumed in the order they were queued, so the script must follow the
// order of the requests a call makes.
constexpr int kId = 10;

struct Opened {
  // Must stay declared before status: members are initialised in declaration order, and the open
  // call writes through &line. The other way round, the nullptr initialiser would wipe the handle
  // just opened.
  corvane_line* line = nullptr;
  int status;
  Opened(const std::string& port, int baud = 9600)
      : status(corvane_line_open(port.c_str(), baud, &line)) {}
  // Runs after a failed open too, when line is NULL, so closing NULL has to be harmless.
  ~Opened() { corvane_line_close(line); }
};

// A TCP port on the loopback that nobody listens on.
std::string ClosedTcpPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname then reads back which. The
  // socket never listens and is closed before the address is returned.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(s);
  return "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

// The paths that are no port: LineStatus.PathsThatAreNoPortGiveNoPort.
TEST(LineOpen, EachFailureHasItsStatus) {
  PtyPeer peer;
  // Keeps the port taken for the whole test. The 4800 row names the same port yet expects the
  // argument error, so the speed is judged before the port is found busy.
  Opened held(peer.linkPath());
  ASSERT_EQ(held.status, CORVANE_OK);

  const struct {
    std::string port;
    int baud;
    int status;
  } cases[] = {
      {peer.linkPath(), 9600, CORVANE_ERR_BUSY},  // held by the line above
      {peer.linkPath(), 4800, CORVANE_ERR_ARGUMENT},
      {ClosedTcpPort(), 9600, CORVANE_ERR_NO_PORT},
      {"tcp://no-port-given", 9600, CORVANE_ERR_NO_PORT},
      {"tcp://host.invalid:4000", 9600, CORVANE_ERR_NO_PORT},
  };
  for (const auto& c : cases) {
    Opened o(c.port, c.baud);
    EXPECT_EQ(o.status, c.status) << c.port << " at " << c.baud;
    EXPECT_EQ(o.line, nullptr) << c.port;
  }
  // A non-NULL start value shows that a failed open sets the handle to NULL rather than leaving it
  // as it was.
  corvane_line* line = reinterpret_cast<corvane_line*>(1);
  EXPECT_EQ(corvane_line_open(nullptr, 9600, &line), CORVANE_ERR_ARGUMENT);
  EXPECT_EQ(line, nullptr);
  EXPECT_EQ(corvane_line_open(peer.linkPath().c_str(), 9600, nullptr), CORVANE_ERR_ARGUMENT);
  corvane_line_close(nullptr);
}

TEST(LineStatusText, ForEveryCode) {
  // Counts down through the codes, which relies on their being consecutive with CORVANE_ERR_FILE
  // the lowest. A status added below it is not visited until this bound moves.
  for (int status = CORVANE_OK; status >= CORVANE_ERR_FILE; --status) {
    std::string text = corvane_status_text(status);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "unknown status") << status;
  }
  EXPECT_STREQ(corvane_status_text(-100), "unknown status");
}

// Gives each test its own peer and an open line. TearDown closes the line while the peer still
// exists, and also runs if the open in SetUp failed, with line still NULL.
class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(corvane_line_open(peer.linkPath().c_str(), 9600, &line), 0); }
  void TearDown() override { corvane_line_close(line); }
  PtyPeer peer;
  corvane_line* line = nullptr;
};

TEST_F(LineTest, RepliesAreCheckedAndEachFailureSaysWhy) {
  int value = -1;
  peer.Reply(ReplyFrame(kId, REG_INTENSITY, {2, 200}));
  EXPECT_EQ(corvane_get_intensity(line, kId, 2, &value), CORVANE_OK);
  EXPECT_EQ(value, 200);

  // No bytes at all is a missing answer; bytes that fail a check are a bad reply, even just four
  // of them. In the checksum row 05^0A^05^02^C8 is C0, not 00.
  const struct {
    const char* what;
    Bytes reply;
    int status;
  } cases[] = {
      {"silence", {}, CORVANE_ERR_NO_ANSWER},
      {"another module's reply", ReplyFrame(kId + 1, REG_INTENSITY, {2, 200}), CORVANE_ERR_BAD_REPLY},
      {"bad checksum", FromHex("24 05 0A 05 02 C8 00 0D 0A"), CORVANE_ERR_BAD_REPLY},
      {"short", FromHex("24 05 0A 05"), CORVANE_ERR_BAD_REPLY},
  };
  for (const auto& c : cases) {
    // Reset for each row, so that a value written by an earlier call can't hide a write on
    // failure.
    value = -1;
    if (c.reply.empty())
      peer.Silence();
    else
      peer.Reply(c.reply);
    EXPECT_EQ(corvane_get_intensity(line, kId, 2, &value), c.status) << c.what;
    EXPECT_EQ(value, -1) << c.what << ": outputs only on success";
  }
}

// The line compares the sender's ID even for a ping, so an otherwise good acknowledgement from
// module 11 is refused when 10 was asked.
TEST_F(LineTest, PingsAndSwitchesMustEchoTheModule) {
  peer.Reply(ReplyFrame(kId + 1, RC_PING_ACK, {}));
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_ERR_BAD_REPLY);
  peer.Reply(ReplyFrame(kId, RC_PING_ACK, {}));
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_OK);
  peer.Reply(ReplyFrame(kId + 1, RC_SWITCH_ECHO, {1}));
  EXPECT_EQ(corvane_set_switch(line, kId, 1, 1), CORVANE_ERR_BAD_REPLY);
}

// A reply that came after its command gave up is not the next one's answer.
TEST_F(LineTest, WhatCameBeforeTheRequestIsNoReply) {
  peer.Send(ReplyFrame(kId, REG_INTENSITY, {2, 99}));
  ASSERT_TRUE(peer.WaitForFrames(0));
  // Gives the early reply time to reach the line's input before the request goes out. It carries
  // 99 and the real answer 200, so the value read tells which of the two was used.
  usleep(50 * 1000);
  peer.Reply(ReplyFrame(kId, REG_INTENSITY, {2, 200}));
  int value = -1;
  EXPECT_EQ(corvane_get_intensity(line, kId, 2, &value), CORVANE_OK);
  EXPECT_EQ(value, 200);
}

TEST_F(LineTest, ArgumentsOutsideTheirRangeAreRefusedWithNothingSent) {
  int value = 0;
  // Only the last value is out of range, so a call that sent values as it checked them would leave
  // frames for the final expectation to catch.
  const int four[4] = {1, 2, 3, 256};
  corvane_manufacturing info;
  // The calls run while this table is being filled; the loop below only compares the statuses they
  // returned.
  const struct {
    const char* what;
    int status;
  } cases[] = {
      {"module 0", corvane_set_intensity(line, 0, 0, 1)},
      {"module 32", corvane_ping(line, 32)},
      {"channel 4", corvane_set_intensity(line, kId, 4, 1)},
      {"channel -1", corvane_get_current(line, kId, -1, &value)},
      {"intensity 256", corvane_set_intensity(line, kId, 0, 256)},
      {"intensity 2^31-1", corvane_set_intensity(line, kId, 0, 2147483647)},
      {"delay -1", corvane_set_trigger_delay(line, kId, 0, -1)},
      {"current 65536", corvane_set_current(line, kId, 0, 65536)},
      {"mode 5", corvane_set_mode(line, kId, 0, 5)},
      {"switch 3", corvane_set_switch(line, kId, 0, 3)},
      {"all switches 2", corvane_set_all_switches(line, kId, 2)},
      {"fourth intensity 256", corvane_set_all_intensity(line, kId, four)},
      {"no values", corvane_set_all_current(line, kId, nullptr)},
      {"speed code 4", corvane_set_line_speed(line, kId, 4)},
      {"comm mode 2", corvane_set_comm_mode(line, kId, 2)},
      {"new ID 0", corvane_set_module_id(line, kId, 0)},
      {"no output", corvane_get_intensity(line, kId, 0, nullptr)},
      {"no record", corvane_get_versions(line, kId, nullptr)},
      {"no line", corvane_get_manufacturing(nullptr, kId, &info)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, CORVANE_ERR_ARGUMENT) << c.what;
  // Waits a while for a frame instead of looking once, since a stray one could still be on its
  // way.
  EXPECT_FALSE(peer.WaitForFrames(1, 200)) << Hex(peer.Received());
}

TEST_F(LineTest, SetModuleIdRefusesAnIdThatAnswers) {
  // The new ID is pinged before anything is written; an answer from 12 means it is in use, and the
  // write is not sent.
  peer.Reply(ReplyFrame(12, RC_PING_ACK, {}));
  EXPECT_EQ(corvane_set_module_id(line, kId, 12), CORVANE_ERR_ID_TAKEN);
  ASSERT_EQ(peer.Frames().size(), 1u) << "only the ping went out";
  peer.ClearReceived();
  // Two scripted steps in request order: silence for the ping to 12, which here means the ID is
  // free, then the acknowledgement of the write from the old ID, 10.
  peer.Silence();  // nobody at 12
  peer.Reply(Ack(kId));
  EXPECT_EQ(corvane_set_module_id(line, kId, 12), CORVANE_OK);
  ASSERT_EQ(peer.Frames().size(), 2u);
  EXPECT_EQ(Hex(peer.Frames()[1]), Hex(ReplyFrame(kId, FC_WRITE, {REG_SLAVE_IP, 12})));
}

TEST_F(LineTest, AnUnpluggedPortIsLostAndLaterCallsSayItAtOnce) {
  peer.Unplug();
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_ERR_LINE_LOST);
  // Timing starts after the first failing call, so only the repeat has to return at once.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_ERR_LINE_LOST);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
      << "the port is not back: nothing to wait for";
}

TEST(LineCpp, ThrowsTheStatus) {
  PtyPeer peer;
  // Returning a named local needs Line to be movable, and the line must still work in its new
  // owner.
  corvane::Line cpp = [&] {
    corvane::Line moved(peer.linkPath());
    return moved;
  }();
  peer.Silence();
  try {
    cpp.intensity(kId, 0);
    ADD_FAILURE() << "no error";
  } catch (const corvane::Error& e) {
    EXPECT_EQ(e.status(), CORVANE_ERR_NO_ANSWER);
    EXPECT_EQ(e.code(), corvane::errc::no_answer);
    EXPECT_STREQ(e.code().category().name(), "corvane");
  }
  // The high byte comes first in this reply: 7 * 256 + 208 is 2000.
  peer.Reply(ReplyFrame(kId, REG_TRIGGER_DELAY, {1, 0x07, 0xD0}));
  EXPECT_EQ(cpp.trigger_delay(kId, 1), 2000);
  EXPECT_THROW(corvane::Line(peer.dir() + "/missing"), corvane::Error);
}

}  // namespace

TEST(LinePortDevice, NumberedAsTheExportsOpenThem) {
  char device[64];
  ::setenv("CORVANE_PORT_DIR", "/run/lines", 1);
  ASSERT_EQ(corvane_port_device(12, device, sizeof device), CORVANE_OK);
  EXPECT_STREQ(device, "/run/lines/COM12");
  ::unsetenv("CORVANE_PORT_DIR");
  // With the variable removed, numbering falls back to the serial devices, which count from 0:
  // port 1 is ttyS0.
  ASSERT_EQ(corvane_port_device(1, device, sizeof device), CORVANE_OK);
  EXPECT_STREQ(device, "/dev/ttyS0");
  std::strcpy(device, "kept");
  EXPECT_EQ(corvane_port_device(0, device, sizeof device), CORVANE_ERR_ARGUMENT);
  // The path has 10 characters and needs 11 bytes with its NUL. A refused call leaves the buffer
  // as it was, with no truncated path in it.
  EXPECT_EQ(corvane_port_device(1, device, 10), CORVANE_ERR_ARGUMENT) << "no room for the NUL";
  EXPECT_STREQ(device, "kept");
}
