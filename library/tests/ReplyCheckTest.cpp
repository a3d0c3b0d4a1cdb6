// Which replies each command accepts, how it decodes them, and that a
// rejected reply leaves every output untouched.
#include <gtest/gtest.h>

#include <functional>

#include "CommandTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

struct CheckedCommand {
  const char* name;
  std::function<int(CCorvaneApp&, Outputs&)> run;
  Bytes reply;      // the module's whole reply
  int readLength;   // how much of it the command reads
  bool idCompared;  // reply byte 2 must be the ID sent
  Outputs decoded;  // outputs after the valid reply
};

Outputs Ints(int a, int b = kUnset, int c = kUnset) { return Outputs{.n = {a, b, c}}; }

const CheckedCommand kCommands[] = {
    {"Get_Intensity", [](auto& a, auto& o) { return a.KQ_MVD_Light_Get_Intensity(10, 2, &o.n[0]); },
     ReplyFrame(10, REG_INTENSITY, {2, 200}), 9, true, Ints(200)},
    {"Get_AllChStsOnOff",
     [](auto& a, auto& o) { return a.KQ_MVD_Light_Get_AllChStsOnOff(10, &o.n[0]); },
     ReplyFrame(10, REG_ALL_CH_STATUS, {0x35}), 8, true, Ints(0x35)},
    {"Get_TriggerDelay 07 D0",
     [](auto& a, auto& o) { return a.KQ_MVD_Light_Get_TriggerDelay(10, 0, &o.n[0]); },
     ReplyFrame(10, REG_TRIGGER_DELAY, {0, 0x07, 0xD0}), 10, true, Ints(2000)},
    {"Get_StrobeDuration",
     [](auto& a, auto& o) { return a.KQ_MVD_Light_Get_StrobeDuration(10, 3, &o.n[0]); },
     ReplyFrame(10, REG_STROBE_DURATION, {3, 0x50, 0x00}), 10, true, Ints(20480)},
    {"Get_CurrentOut FF FF",
     [](auto& a, auto& o) { return a.KQ_MVD_Light_Get_CurrentOut(10, 0, &o.n[0]); },
     ReplyFrame(10, REG_CURRENT_OUT, {0, 0xFF, 0xFF}), 10, true, Ints(65535)},
    {"GetCHMode above 4 as received",
     [](auto& a, auto& o) { return a.KQ_MVD_Light_GetCHMode(10, 1, &o.n[0]); },
     ReplyFrame(10, REG_CH_MODE, {1, 7}), 9, true, Ints(7)},
    {"Get_CommMod", [](auto& a, auto& o) { return a.KQ_MVD_Light_Get_CommMod(10, &o.n[0]); },
     ReplyFrame(10, REG_COMM_MODE, {1}), 8, true, Ints(1)},
    {"Get_Baudrate reads 7 of 8",
     [](auto& a, auto& o) { return a.KQ_MVD_Light_Get_Baudrate(10, &o.n[0]); },
     FromHex("24 04 0A 0F 01 00 0D 0A"), 7, true, Ints(1)},
    {"Get_ManuInfo",
     [](auto& a, auto& o) { return ReadManuInfo(a, 10, o); },
     ReplyFrame(10, REG_MANU_INFO, {0x04, 0xD2, 0x01, 0x02, 0x0F, 0x06, 0x19, 0x01, 0x2C}), 16,
     true, Outputs{.n = {1234, 2015, 300}, .c = {1, 2, 6, 25}}},
    {"Get_ManuInfo year byte FF",
     [](auto& a, auto& o) { return ReadManuInfo(a, 10, o); },
     ReplyFrame(10, REG_MANU_INFO, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 16,
     true, Outputs{.n = {65535, 2255, 65535}, .c = {255, 255, 255, 255}}},
    {"Set_Intensity", [](auto& a, auto&) { return a.KQ_MVD_Light_Set_Intensity(10, 2, 200); },
     Ack(10), 7, true, Outputs{}},
    {"SaveParamToFlash", [](auto& a, auto&) { return a.KQ_MVD_Light_SaveParamToFlash(10); }, Ack(10),
     7, true, Outputs{}},
    // The switch echo is read as 7 bytes, checksum at byte 5, any module's ID.
    {"SetChStsOnOff", [](auto& a, auto&) { return a.KQ_MVD_Light_SetChStsOnOff(10, 1, 2); },
     ReplyFrame(10, RC_SWITCH_ECHO, {1}), 7, false, Outputs{}},
};

// Byte `at` replaced and the checksum made right again, so that only that
// byte is wrong.
Bytes WithByte(Bytes reply, int at, uint8_t value) {
  reply[at] = value;
  int sum = static_cast<int>(reply.size()) - 3;
  reply[sum] = XorOf(reply.data(), 1, sum - 1);
  return reply;
}

TEST_F(CommandTest, ReplyChecks) {
  for (const CheckedCommand& c : kCommands) {
    Bytes read(c.reply.begin(), c.reply.begin() + c.readLength);
    Bytes badSum = c.reply;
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
      FreshLine();
      peer.Reply(k.reply);
      Outputs o;
      EXPECT_EQ(c.run(app, o), k.accepted ? 1 : 0) << c.name << ": " << k.what;
      const Outputs& expected = k.accepted ? c.decoded : Outputs{};
      EXPECT_EQ(o, expected) << c.name << ": " << k.what << ": " << Show(o);
    }
  }
}

TEST_F(CommandTest, ManufacturingChecksumMustCoverByteTwelve) {
  Bytes reply = ReplyFrame(10, REG_MANU_INFO, {0x04, 0xD2, 1, 2, 0x0F, 6, 0x19, 0x01, 0x2C});
  reply[13] = XorOf(reply.data(), 1, 11);
  peer.Reply(reply);
  Outputs o;
  EXPECT_EQ(ReadManuInfo(app, 10, o), 0);
  EXPECT_EQ(o, Outputs{});
}

// The version read is two exchanges; the logic version is written as soon as
// the first one passed.
TEST_F(CommandTest, CurrentVersionWritesTheLogicVersionAfterTheFirstExchange) {
  Bytes pld = ReplyFrame(10, REG_PLD_VERSION, {0x21});
  struct Row {
    const char* what;
    std::vector<Script> replies;
    int result;
    Outputs outputs;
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
    EXPECT_EQ(ReadCurrentVer(app, 10, o), r.result) << r.what;
    EXPECT_EQ(o, r.outputs) << r.what << ": " << Show(o);
    EXPECT_EQ(peer.Frames().size(), r.requests) << r.what;
  }
}

}  // namespace
