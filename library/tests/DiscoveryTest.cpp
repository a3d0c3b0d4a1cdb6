// Scanning the line, initialising a module, and changing its ID and line
// speed, with the library state each of them changes or leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "CommandTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Runs the app's scan, initialise, baud-rate and slave-IP calls against a scripted peer, then
// compares return values, the bytes the peer received and the app's own fields. Replies are
// arranged before the call, either by a responder that inspects the request or by Reply.
// Afterwards Requests turns the recorded frames into hex, to be matched in order with frames built
// by ReplyFrame. The table tests call FreshLine before a row so that earlier frames don't count,
// while m_nDesID carries over from one call to the next.
std::string PingOf(int id) { return Hex(ReplyFrame(id, FC_PING, {})); }

class Discovery : public CommandTest {
 protected:
  // Modules that answer pings with their own ID.
  void ModulesOnLine(std::set<int> ids) {
    // Byte 2 of a request is the module ID and byte 3 the command. The set is captured by copy
    // because the responder runs after this function has returned. An ID outside the set gets an
    // empty script, so no reply.
    peer.SetResponder([ids](const Bytes& request) -> Script {
      if (request[3] == FC_PING && ids.count(request[2])) return {{0, ReplyFrame(request[2], RC_PING_ACK, {})}};
      return {};
    });
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const Bytes& f : peer.Frames()) out.push_back(Hex(f));
    return out;
  }
};

TEST_F(Discovery, ScanFindsModulesThreeAndSeventeen) {
  ModulesOnLine({3, 17});

  int first = kUnset;
  EXPECT_EQ(app.KQ_MVD_Light_Get_SlaveIP(&first), 1);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(Requests(), (std::vector{PingOf(1), PingOf(2), PingOf(3)})) << "stops at the first";

  // The three pings of the first scan have to be gone here, or they would precede the 31 that are
  // compared below.
  FreshLine();
  int ids[31];
  std::fill(std::begin(ids), std::end(ids), kUnset);
  int count = kUnset;
  EXPECT_EQ(app.KQ_MVD_Light_Get_AllSlaveIP(ids, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 17);
  // Found IDs are packed from the front: 3 and 17 fill slots 0 and 1, and slots past the count
  // keep their preset.
  EXPECT_EQ(ids[2], kUnset);
  std::vector<std::string> all;
  for (int id = 1; id <= 31; ++id) all.push_back(PingOf(id));
  EXPECT_EQ(Requests(), all) << "every ID is pinged, in order";
  EXPECT_EQ(app.m_nDesID, 10);
}

TEST_F(Discovery, ScanOfAnEmptyLine) {
  ModulesOnLine({});
  int ids[31];
  std::fill(std::begin(ids), std::end(ids), kUnset);
  int count = kUnset;
  EXPECT_EQ(app.KQ_MVD_Light_Get_AllSlaveIP(ids, &count), 0);
  EXPECT_EQ(count, 0) << "the count is written also when nothing answered";
  EXPECT_EQ(ids[0], kUnset);
  EXPECT_EQ(peer.Frames().size(), 31u);
  EXPECT_EQ(app.m_nDesID, 10);
}

TEST(ScanWithoutPort, ReportsNoModule) {
  CCorvaneApp app;
  // With no port the single scan leaves its output untouched, while the full scan still writes a
  // count of 0.
  int first = kUnset, count = kUnset, ids[31] = {};
  EXPECT_EQ(app.KQ_MVD_Light_Get_SlaveIP(&first), 0);
  EXPECT_EQ(first, kUnset);
  EXPECT_EQ(app.KQ_MVD_Light_Get_AllSlaveIP(ids, &count), 0);
  EXPECT_EQ(count, 0);
}

// Five frames for each of four channels, 20 in all, in the order initialisation sends them; the
// comparison is by position, so reordering the list fails the test.
std::vector<std::string> DefaultsFor(int id) {
  std::vector<std::string> out;
  for (int ch = 0; ch < 4; ++ch) {
    for (const Bytes& f : {ReplyFrame(id, FC_WRITE, {REG_INTENSITY, ch, 50}),
                           ReplyFrame(id, FC_SWITCH, {ch, 0}),
                           ReplyFrame(id, FC_WRITE, {REG_CH_MODE, ch, 0}),
                           ReplyFrame(id, FC_WRITE, {REG_TRIGGER_DELAY, ch, 10, 0}),
                           ReplyFrame(id, FC_WRITE, {REG_STROBE_DURATION, ch, 10, 0})})
      out.push_back(Hex(f));
  }
  return out;
}

TEST_F(Discovery, InitialiseSendsTheDefaultsToTheCurrentModule) {
  // The expected defaults are built for ID 10, so the test is meaningless if another module is
  // current. Only the first frame goes to module 5; the 20 that follow go to m_nDesID.
  ASSERT_EQ(app.m_nDesID, 10);
  EXPECT_EQ(app.KQ_MVD_Light_Slave_Init(5), 1);
  ASSERT_TRUE(peer.WaitForFrames(21));
  std::vector<std::string> expected{"24 03 05 69 6F 0D 0A"};
  std::vector<std::string> defaults = DefaultsFor(10);
  expected.insert(expected.end(), defaults.begin(), defaults.end());
  EXPECT_EQ(expected[1], "24 06 0A 57 05 00 32 6C 0D 0A");
  EXPECT_EQ(Requests(), expected);
  EXPECT_EQ(app.m_nDesID, 10);
}

TEST_F(Discovery, InitialiseAcknowledgement) {
  // An accepted acknowledgement lets the 20 defaults follow the initialise frame, giving 21
  // requests; a refused one stops after the first. The sender's ID is not compared. In the
  // checksum row 03^05^96 is 90, not 00.
  struct Row {
    const char* what;
    Bytes reply;
    int result;
    size_t requests;
  } rows[] = {
      {"from another ID", ReplyFrame(6, RC_INIT_ACK, {}), 1, 21},
      {"wrong code", ReplyFrame(5, RC_PING_ACK, {}), 0, 1},
      {"wrong checksum", FromHex("24 03 05 96 00 0D 0A"), 0, 1},
  };
  for (const Row& r : rows) {
    FreshLine();
    peer.Reply(r.reply);
    EXPECT_EQ(app.KQ_MVD_Light_Slave_Init(5), r.result) << r.what;
    EXPECT_EQ(peer.Frames().size(), r.requests) << r.what;
  }
}

TEST_F(Discovery, InitialiseSucceedsWhateverTheDefaultsGet) {
  // The module acknowledges the initialise command and garbles every reply after it.
  peer.SetResponder([](const Bytes&) -> Script { return {{0, FromHex("24 03 0A 61 00 0D 0A")}}; });
  // This reply serves the first request; the responder above then answers the 20 defaults with a
  // check byte of 00 where 68 is due.
  peer.Reply(ReplyFrame(5, RC_INIT_ACK, {}));
  EXPECT_EQ(app.KQ_MVD_Light_Slave_Init(5), 1);
  EXPECT_EQ(peer.Frames().size(), 21u);
}

// Codes are clamped to 0..3 before use: 7 is sent as 3 and stored as 115200, -2 is sent as 0 and
// stored as 2400. The refused ID 40 sends nothing and expects the 38400 that the row before it
// stored.
TEST_F(CommandTest, SetBaudrateStoresTheSpeedBeforeSending) {
  struct Row {
    int id, code;
    bool answered;
    int result;
    int baudrate;
    const char* request;
  } rows[] = {
      {10, 7, true, 1, 115200, "24 05 0A 57 0F 03 54 0D 0A"},
      {10, -2, true, 1, 2400, "24 05 0A 57 0F 00 57 0D 0A"},
      {10, 2, false, 0, 38400, "24 05 0A 57 0F 02 55 0D 0A"},  // kept without an answer
      {40, 1, true, 0, 38400, ""},                             // refused, speed left alone
  };
  for (const Row& r : rows) {
    FreshLine();
    if (!r.answered) peer.Silence();
    EXPECT_EQ(app.KQ_MVD_Light_Set_Baudrate(r.id, r.code), r.result) << r.code;
    EXPECT_EQ(app.m_nBaudrate, r.baudrate) << r.code;
    EXPECT_EQ(Hex(peer.Received()), r.request) << r.code;
  }
}

TEST(SetBaudrateWithoutPort, StillStoresTheSpeed) {
  CCorvaneApp app;
  EXPECT_EQ(app.KQ_MVD_Light_Set_Baudrate(10, 0), 0);
  EXPECT_EQ(app.m_nBaudrate, 2400);
}

// The acknowledgement must come from the old ID, 10. One from 12 fails the call and leaves
// m_nDesID at 10.
TEST_F(CommandTest, SetSlaveIpMovesTheCurrentModule) {
  struct Row {
    const char* what;
    Bytes ack;
    int result;
    int desId;
  } rows[] = {
      {"acknowledged by another ID", Ack(12), 0, 10},
      {"acknowledged by the old ID", Ack(10), 1, 12},
  };
  for (const Row& r : rows) {
    FreshLine();
    peer.Reply(r.ack);
    EXPECT_EQ(app.KQ_MVD_Light_Set_SlaveIP(10, 12), r.result) << r.what;
    EXPECT_EQ(app.m_nDesID, r.desId) << r.what;
  }
  FreshLine();
  peer.Reply(ReplyFrame(12, RC_PING_ACK, {}));
  EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 1);
  EXPECT_EQ(Hex(peer.Received()), "24 03 0C 5A 55 0D 0A") << "the presence check pings 12";
}

}  // namespace
