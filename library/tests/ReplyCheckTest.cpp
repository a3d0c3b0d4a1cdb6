// Which replies each command accepts, how it decodes them, and that a
// rejected reply leaves every output untouched.
#include <gtest/gtest.h>

#include <vector>

#include "CommandTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using catalogue::Args;

// Feeds prepared replies to the exported commands and checks the return value together with the
// outputs. kCommands pairs a command's arguments with a valid reply and the values it decodes to.
// ReplyChecks derives one minimal and several damaged replies from each row, plays them through
// the scripted peer and expects either the decoded outputs or untouched ones. WithByte repairs the
// checksum after a change, so that a refusal can be put down to the changed byte. Separate tests
// cover the checksum span of the manufacturing reply and the version read with its two exchanges.
struct CheckedCommand {
  const char* name;  // the export
  const char* note;
  Args args;
  Bytes reply;      // the module's whole reply
  int readLength;   // how much of it the command reads
  bool idCompared;  // reply byte 2 must be the ID sent
  Outputs decoded;  // outputs after the valid reply
};

// Values left out stay kUnset, so a row also claims that the command writes nothing else:
// Ints(200) expects 200 first and the other two untouched.
Outputs Ints(int a, int b = kUnset, int c = kUnset) { return Outputs{.n = {a, b, c}}; }

// Two-byte values come high byte first: 07 D0 is 7 * 256 + 208 = 2000. In the manufacturing reply
// the year byte 0F gives 2000 + 15 = 2015, and FF gives 2255, so a full byte is not treated as "no
// value".
const CheckedCommand kCommands[] = {
    {"KQ_MVD_Light_Get_Intensity", "", {.id = 10, .channel = 2},
     ReplyFrame(10, REG_INTENSITY, {2, 200}), 9, true, Ints(200)},
    {"KQ_MVD_Light_Get_AllChStsOnOff", "", {.id = 10},
     ReplyFrame(10, REG_ALL_CH_STATUS, {0x35}), 8, true, Ints(0x35)},
    {"KQ_MVD_Light_Get_TriggerDelay", "07 D0", {.id = 10, .channel = 0},
     ReplyFrame(10, REG_TRIGGER_DELAY, {0, 0x07, 0xD0}), 10, true, Ints(2000)},
    {"KQ_MVD_Light_Get_StrobeDuration", "", {.id = 10, .channel = 3},
     ReplyFrame(10, REG_STROBE_DURATION, {3, 0x50, 0x00}), 10, true, Ints(20480)},
    {"KQ_MVD_Light_Get_CurrentOut", "FF FF", {.id = 10, .channel = 0},
     ReplyFrame(10, REG_CURRENT_OUT, {0, 0xFF, 0xFF}), 10, true, Ints(65535)},
    {"KQ_MVD_Light_GetCHMode", "above 4 as received", {.id = 10, .channel = 1},
     ReplyFrame(10, REG_CH_MODE, {1, 7}), 9, true, Ints(7)},
    {"KQ_MVD_Light_Get_CommMod", "", {.id = 10},
     ReplyFrame(10, REG_COMM_MODE, {1}), 8, true, Ints(1)},
    {"KQ_MVD_Light_Get_Baudrate", "reads 7 of 8", {.id = 10},
     FromHex("24 04 0A 0F 01 00 0D 0A"), 7, true, Ints(1)},
    {"KQ_MVD_Light_Get_ManuInfo", "", {.id = 10},
     ReplyFrame(10, REG_MANU_INFO, {0x04, 0xD2, 0x01, 0x02, 0x0F, 0x06, 0x19, 0x01, 0x2C}), 16,
     true, Outputs{.n = {1234, 2015, 300}, .c = {1, 2, 6, 25}}},
    {"KQ_MVD_Light_Get_ManuInfo", "year byte FF", {.id = 10},
     ReplyFrame(10, REG_MANU_INFO, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 16,
     true, Outputs{.n = {65535, 2255, 65535}, .c = {255, 255, 255, 255}}},
    {"KQ_MVD_Light_Set_Intensity", "", {.id = 10, .channel = 2, .v = {200}}, Ack(10), 7, true,
     Outputs{}},
    {"KQ_MVD_Light_SaveParamToFlash", "", {.id = 10}, Ack(10), 7, true, Outputs{}},
    // The switch echo is read as 7 bytes, checksum at byte 5, any module's ID.
    {"KQ_MVD_Light_SetChStsOnOff", "", {.id = 10, .channel = 1, .v = {2}},
     ReplyFrame(10, RC_SWITCH_ECHO, {1}), 7, false, Outputs{}},
};

// Byte `at` replaced and the checksum made right again, so that only that
// byte is wrong.
Bytes WithByte(Bytes reply, int at, uint8_t value) {
  reply[at] = value;
  // The checksum stands before 0D 0A, hence the size less 3, and covers the bytes from 1 up to
  // itself. In a 9-byte reply it is byte 6, over bytes 1 to 5.
  int sum = static_cast<int>(reply.size()) - 3;
  reply[sum] = XorOf(reply.data(), 1, sum - 1);
  return reply;
}

TEST_F(CommandTest, ReplyChecks) {
  for (const CheckedCommand& c : kCommands) {
    // For the baud rate and the switch echo this is 7 of 8 bytes, and the command must be content
    // with them. The short case is cut from this part, because dropping a byte the command does
    // not read would prove nothing.
    Bytes read(c.reply.begin(), c.reply.begin() + c.readLength);
    Bytes badSum = c.reply;
    // Flipping a bit gives a value other than the right checksum, whatever that was.
    badSum[badSum.size() - 3] ^= 0x40;
    struct Case {
      const char* what;
      Bytes reply;
      bool accepted;
    } cases[] = {
        {"exactly the bytes read", read, true},
        {"another module's ID", WithByte(c.reply, 2, 11), !c.idCompared},
        {"wrong code", WithByte(c.reply, 3, c.reply[3] ^ 0x01), false},
        {"wrong checksum", badSum, false},
        {"one byte short", Bytes(read.begin(), read.end() - 1), false},
    };
    for (const Case& k : cases) {
      // A case can leave bytes behind, such as the eighth byte of a reply read as 7, which must
      // not run into the next case.
      FreshLine();
      peer.Reply(k.reply);
      Outputs o;
      EXPECT_EQ(CallExport(c.name, app, c.args, o), k.accepted ? 1 : 0)
          << c.name << " " << c.note << ": " << k.what;
      // A command that stored a value before it had checked the whole reply would fail here, even
      // if it returned 0.
      const Outputs& expected = k.accepted ? c.decoded : Outputs{};
      EXPECT_EQ(o, expected) << c.name << " " << c.note << ": " << k.what << ": " << Show(o);
    }
  }
}

TEST_F(CommandTest, ManufacturingChecksumMustCoverByteTwelve) {
  Bytes reply = ReplyFrame(10, REG_MANU_INFO, {0x04, 0xD2, 1, 2, 0x0F, 6, 0x19, 0x01, 0x2C});
  // Leaves out byte 12, the low byte 2C of 300. As 2C is not zero, the sum differs from the one
  // over bytes 1 to 12, so a command that stopped one byte early would accept this reply.
  reply[13] = XorOf(reply.data(), 1, 11);
  peer.Reply(reply);
  Outputs o;
  EXPECT_EQ(CallExport("KQ_MVD_Light_Get_ManuInfo", app, {.id = 10}, o), 0);
  EXPECT_EQ(o, Outputs{});
}

// The version read is two exchanges; the logic version is written as soon as
// the first one passed.
TEST_F(CommandTest, CurrentVersionWritesTheLogicVersionAfterTheFirstExchange) {
  Bytes pld = ReplyFrame(10, REG_PLD_VERSION, {0x21});
  struct Row {
    const char* what;
    // One script for each request, in order; an empty one leaves its request unanswered.
    std::vector<Script> replies;
    int result;
    Outputs outputs;
    // Tells a refusal in the first exchange from one in the second: after a bad logic version the
    // second request must not be sent.
    size_t requests;
  } rows[] = {
      {"both answered", {{{0, pld}}, {{0, ReplyFrame(10, 2, {15})}}}, 1,
       Outputs{.c = {2, 15, 0x21, kUnsetByte}}, 2},
      {"version byte 3 looks like a code", {{{0, pld}}, {{0, ReplyFrame(10, FC_SOFT_VERSION, {1})}}},
       1, Outputs{.c = {0x5B, 1, 0x21, kUnsetByte}}, 2},
      {"version byte 3 is 01", {{{0, pld}}, {{0, ReplyFrame(10, 0x01, {0})}}}, 1,
       Outputs{.c = {1, 0, 0x21, kUnsetByte}}, 2},
      {"software version from another ID", {{{0, pld}}, {{0, ReplyFrame(11, 2, {15})}}}, 0,
       Outputs{.c = {kUnsetByte, kUnsetByte, 0x21, kUnsetByte}}, 2},
      {"no software version answer", {{{0, pld}}, {}}, 0,
       Outputs{.c = {kUnsetByte, kUnsetByte, 0x21, kUnsetByte}}, 2},
      {"logic version with wrong register", {{{0, ReplyFrame(10, 2, {0x21})}}}, 0, Outputs{}, 1},
  };
  for (const Row& r : rows) {
    FreshLine();
    for (const Script& s : r.replies) peer.Reply(s);
    Outputs o;
    EXPECT_EQ(CallExport("KQ_MVD_Light_Get_CurrentVer", app, {.id = 10}, o), r.result) << r.what;
    EXPECT_EQ(o, r.outputs) << r.what << ": " << Show(o);
    EXPECT_EQ(peer.Frames().size(), r.requests) << r.what;
  }
}

}  // namespace
