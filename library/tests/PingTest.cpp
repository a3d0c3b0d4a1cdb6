// The presence check and the scan ping over a real pseudo-terminal.
#include <gtest/gtest.h>

#include "CorvaneApp.h"
#include "PtyPeer.h"

using namespace corvane::test;

namespace {

// SetUp opens the port before each test, and a failed assert there keeps the test body from
// running. A fresh app has module 10 as the current one, which ReplyChecks relies on.
class Ping : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1); }
  PtyPeer peer;
  CCorvaneApp app;
};

// A ping is 24, 03, the ID, 5A, a checksum and CR LF. The checksum is the XOR of the three bytes
// after 24: 03 ^ 0A ^ 5A = 53. ID 266 keeps its low 8 bits, 266 - 256 = 10, so it gives the same
// frame as 10.
TEST_F(Ping, PingsTheCurrentModule) {
  struct Row {
    int connectTo;
    int returned;
    const char* request;
  } rows[] = {
      {10, 10, "24 03 0A 5A 53 0D 0A"},
      {0, 0, "24 03 00 5A 59 0D 0A"},
      {266, 10, "24 03 0A 5A 53 0D 0A"},
  };
  for (const Row& r : rows) {
    peer.ClearReceived();
    EXPECT_EQ(app.KQ_MVD_Light_Slave_Connect(r.connectTo), r.returned);
    // Module 10 answers in every row, even when the current ID is 0: the check does not compare
    // the reply's ID.
    peer.Reply(FromHex("24 03 0A A5 AC 0D 0A"));
    EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 1) << r.connectTo;
    EXPECT_EQ(Hex(peer.Received()), r.request) << r.connectTo;
  }
}

// The row with the wrong code carries a correct checksum, 03 ^ 0A ^ 61 = 68, so only the code
// itself can get it refused.
TEST_F(Ping, ReplyChecks) {
  struct Row {
    const char* what;
    Script reply;
    int result;
  } rows[] = {
      {"valid", {{0, FromHex("24 03 0A A5 AC 0D 0A")}}, 1},
      {"another module's ID", {{0, FromHex("24 03 0B A5 AD 0D 0A")}}, 1},
      {"CR LF before the start byte", {{0, FromHex("0D 0A 24 03 0A A5 AC 0D 0A")}}, 1},
      {"reply in pieces", {{0, FromHex("24 03")}, {30, FromHex("0A A5")}, {30, FromHex("AC 0D 0A")}},
       1},
      {"bad checksum", {{0, FromHex("24 03 0A A5 AD 0D 0A")}}, 0},
      {"wrong code", {{0, FromHex("24 03 0A 61 68 0D 0A")}}, 0},
      {"one byte short", {{0, FromHex("24 03 0A A5 AC 0D")}}, 0},
      {"two modules at once", {{0, FromHex("24 24 03 03 0A 0B A5 A5 AC AD 0D 0A")}}, 0},
  };
  for (const Row& r : rows) {
    peer.Reply(r.reply);
    EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), r.result) << r.what;
    // Leftovers of one case must not leak into the next.
    app.KQ_MVD_ComPort_Connect();
  }
}

TEST_F(Ping, ScanPingUsesTheFastRead) {
  peer.Reply(FromHex("24 03 05 A5 A3 0D 0A"));
  EXPECT_EQ(app.PingModule(5), 1);
  EXPECT_EQ(Hex(peer.Received()), "24 03 05 5A 5C 0D 0A");
  // A reply later than the fast read waits is missed.
  peer.Reply(Script{{400, FromHex("24 03 05 A5 A3 0D 0A")}});
  EXPECT_EQ(app.PingModule(5), 0);
  EXPECT_EQ(app.m_nDesID, 10) << "a scan ping leaves the current module alone";
}

}  // namespace
