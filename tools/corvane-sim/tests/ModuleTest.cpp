// The module model through the line: what each request does and what comes back.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace corvane::sim::test {
namespace {

// Sends request frames to a Line of simulated modules and checks the reply bytes, the log text and
// the module state, with no terminal involved. Line::Receive takes a request and the host's speed
// and returns an Answer, whose reply is empty when the modules stay silent. State carries over
// from one request to the next within a test, so the order of the steps and table rows is part of
// what is tested. Requests are spelled out in hex where the wire layout is the point and built
// with FrameBytes elsewhere.
constexpr int k9600 = 9600;

struct Step {
  const char* what;
  const char* request;  // hex
  const char* reply;    // hex; "" for silence
};

// Plays the steps in order on the one line, so a read sees what earlier steps wrote. A mismatch is
// reported with the step's name and the line's description of the request, and the remaining steps
// still run.
void Converse(Line& line, const std::vector<Step>& steps, int hostSpeed = k9600) {
  for (const Step& s : steps) {
    Line::Answer a = line.Receive(FromHex(s.request), hostSpeed);
    // Passing the expected text through FromHex and Hex gives it the same formatting as Show's
    // output, so spacing in the tables does not matter.
    const std::string expected = *s.reply ? Hex(FromHex(s.reply)) : "(silence)";
    EXPECT_EQ(Show(a.reply), expected) << s.what << ": " << a.request;
  }
}

// Every register and function the library uses, written and read back on one
// module, with the reply layouts the library accepts.
TEST(ModuleTest, EveryValueSetIsReadBack) {
  Line line = LineOf({10});
  // A frame is $, length, ID, code, data, checksum, CR, LF. The length counts from itself to the
  // last data byte, and the checksum is the XOR of those bytes: for CH2 intensity 200,
  // 06^0A^57^05^02^C8 = 94. Two-byte values are written low byte first and read back high byte
  // first, so 2000 goes out as D0 07 and returns as 07 D0.
  Converse(
      line,
      {
          {"ping", "24 03 0A 5A 53 0D 0A", "24 03 0A A5 AC 0D 0A"},
          {"set CH2 intensity 200", "24 06 0A 57 05 02 C8 94 0D 0A", "24 03 0A 61 68 0D 0A"},
          {"read CH2 intensity", "24 05 0A 52 05 02 5A 0D 0A", "24 05 0A 05 02 C8 C0 0D 0A"},
          {"set CH0 trigger delay 2000 (low byte first)", "24 07 0A 57 06 00 D0 07 8B 0D 0A",
           "24 03 0A 61 68 0D 0A"},
          {"read it back high byte first", "24 05 0A 52 06 00 5B 0D 0A",
           "24 06 0A 06 00 07 D0 DD 0D 0A"},
          {"set CH3 strobe 20480", "24 07 0A 57 07 03 00 50 0E 0D 0A", "24 03 0A 61 68 0D 0A"},
          {"read CH3 strobe", "24 05 0A 52 07 03 59 0D 0A", "24 06 0A 07 03 50 00 58 0D 0A"},
          {"set CH1 mode 2", "24 06 0A 57 03 01 02 5B 0D 0A", "24 03 0A 61 68 0D 0A"},
          {"read CH1 mode", "24 05 0A 52 03 01 5F 0D 0A", "24 05 0A 03 01 02 0F 0D 0A"},
          {"set CH0 current 1500", "24 07 0A 57 15 00 DC 05 96 0D 0A", "24 03 0A 61 68 0D 0A"},
          {"read CH0 current", "24 05 0A 52 15 00 48 0D 0A", "24 06 0A 15 00 05 DC C0 0D 0A"},
          {"set all currents 1500 4000 8000 100",
           "24 0D 0A 57 16 00 DC 05 A0 0F 40 1F 64 00 0B 0D 0A", "24 03 0A 61 68 0D 0A"},
          {"CH2 current is 8000", "24 05 0A 52 15 02 4A 0D 0A", "24 06 0A 15 02 1F 40 44 0D 0A"},
          {"set all intensities 10 20 30 40", "24 09 0A 57 12 00 0A 14 1E 28 6E 0D 0A",
           "24 03 0A 61 68 0D 0A"},
          {"CH3 intensity is 40", "24 05 0A 52 05 03 5B 0D 0A", "24 05 0A 05 03 28 21 0D 0A"},
          {"set communication mode 1", "24 05 0A 57 0E 01 57 0D 0A", "24 03 0A 61 68 0D 0A"},
          {"read communication mode", "24 04 0A 52 0E 52 0D 0A", "24 04 0A 0E 01 01 0D 0A"},
          {"read line speed code", "24 04 0A 52 0F 53 0D 0A", "24 04 0A 0F 01 00 0D 0A"},
          {"select CH3", "24 05 0A 57 0C 03 57 0D 0A", "24 03 0A 61 68 0D 0A"},
          {"intensities and status 15", "24 0A 0A 57 14 00 64 63 62 61 0F 48 0D 0A",
           "24 03 0A 61 68 0D 0A"},
          {"channel status is 0x0F", "24 04 0A 52 12 4E 0D 0A", "24 04 0A 12 0F 13 0D 0A"},
          {"currents and status 0x05", "24 0E 0A 57 17 00 DC 05 A0 0F 40 1F 64 00 05 0C 0D 0A",
           "24 03 0A 61 68 0D 0A"},
          {"channel status is 0x05", "24 04 0A 52 12 4E 0D 0A", "24 04 0A 12 05 19 0D 0A"},
          {"manufacturing record", "24 04 0A 52 14 48 0D 0A",
           "24 0C 0A 14 04 D2 01 02 18 06 19 01 2C ED 0D 0A"},
          {"PLD version", "24 04 0A 52 01 5D 0D 0A", "24 04 0A 01 12 1D 0D 0A"},
          {"software version", "24 03 0A 5B 52 0D 0A", "24 04 0A 01 05 0A 0D 0A"},
          {"save to flash without a flash file", "24 04 0A 57 09 50 0D 0A", "24 03 0A 61 68 0D 0A"},
      });
  const ModuleState& s = line.Find(10)->State();
  EXPECT_EQ(s.selectedChannel, 3);
  // 100, from the write of intensities and status, replaced the 10 of the earlier write; the
  // currents and status write after it leaves intensities alone.
  EXPECT_EQ(s.channels[0].intensity, 0x64);  // the last all-intensities write won
}

// Bit n is channel n: switch states 1 and 0 and the all-channels switch set
// and clear it, state 2 fires a pulse and leaves it, registers 20 and 23
// store the byte as sent.
TEST(ModuleTest, ChannelStatusFollowsTheSwitches) {
  // status is the byte expected after this request and the ones before it, so inserting or moving
  // a row changes what later rows must expect.
  struct Case {
    const char* what;
    Bytes request;
    uint8_t status;
  };
  // From 0xA6, all on sets the low four bits and gives 0xAF; CH2 off then clears 0x04 and gives
  // 0xAB.
  const Case cases[] = {
      {"CH1 on", FrameBytes(10, FC_SWITCH, {1, 1}), 0x02},
      {"CH3 on", FrameBytes(10, FC_SWITCH, {3, 1}), 0x0A},
      {"CH1 strobe keeps the status", FrameBytes(10, FC_SWITCH, {1, 2}), 0x0A},
      {"CH0 strobe keeps the status", FrameBytes(10, FC_SWITCH, {0, 2}), 0x0A},
      {"CH3 off", FrameBytes(10, FC_SWITCH, {3, 0}), 0x02},
      {"state 0xFF means nothing", FrameBytes(10, FC_SWITCH, {1, 0xFF}), 0x02},
      {"channel 4 means nothing", FrameBytes(10, FC_SWITCH, {4, 1}), 0x02},
      {"all on", FrameBytes(10, FC_WRITE, {REG_ALL_CH_SWITCH, 0, 1}), 0x0F},
      {"all to state 2 means nothing", FrameBytes(10, FC_WRITE, {REG_ALL_CH_SWITCH, 0, 2}), 0x0F},
      {"all off", FrameBytes(10, FC_WRITE, {REG_ALL_CH_SWITCH, 0, 0}), 0x00},
      {"status byte stored as sent",
       FrameBytes(10, FC_WRITE, {REG_INTENSITY_STATUS, 0, 1, 2, 3, 4, 0xA6}), 0xA6},
      {"all on keeps the high bits", FrameBytes(10, FC_WRITE, {REG_ALL_CH_SWITCH, 0, 1}), 0xAF},
      {"CH2 off", FrameBytes(10, FC_SWITCH, {2, 0}), 0xAB},
      {"register 23 stores it too",
       FrameBytes(10, FC_WRITE, {REG_CURRENT_STATUS, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0x30}), 0x30},
  };
  Line line = LineOf({10});
  for (const Case& c : cases) {
    Line::Answer a = line.Receive(c.request, k9600);
    // Requests that mean nothing here are still answered; just the status stays as it was.
    ASSERT_TRUE(a.reply) << c.what;
    EXPECT_EQ(line.Find(10)->State().status, c.status) << c.what;
    // Byte 3 is the function code. Register writes in the table are answered too, but without the
    // status in the reply.
    if (c.request[3] == FC_SWITCH) {  // the echo carries the status
      EXPECT_EQ(Hex(*a.reply), Hex(FrameBytes(10, RC_SWITCH_ECHO, {c.status}))) << c.what;
    }
  }
  // One pulse each for channels 1 and 0: the request with state 0xFF did not count as a strobe.
  EXPECT_EQ(line.Find(10)->State().strobePulses[1], 1u);
  EXPECT_EQ(line.Find(10)->State().strobePulses[0], 1u);
  EXPECT_EQ(line.Find(10)->State().channels[3].switchState, 0);
}

// Only a well-formed request that the addressed module knows gets an answer;
// none of these changes anything.
TEST(ModuleTest, WhatAModuleDoesNotUnderstandIsSilence) {
  struct Case {
    const char* what;
    Bytes request;
  };
  Bytes badChecksum = FrameBytes(10, FC_WRITE, {REG_INTENSITY, 0, 99});
  // Index 7 is the checksum of this 10-byte frame; one flipped bit makes it wrong while the rest
  // stays valid.
  badChecksum[7] ^= 1;
  Bytes badEnd = FrameBytes(10, FC_WRITE, {REG_INTENSITY, 0, 99});
  // Puts a second CR where LF belongs. The checksum still fits, so the ending alone is at fault.
  badEnd[9] = 0x0D;
  // Most rows carry the value 99, which a fresh module does not hold as an intensity, so a request
  // taken by mistake would show in the comparison after the loop.
  const Case cases[] = {
      {"wrong checksum", badChecksum},
      {"no CR LF at the end", badEnd},
      {"another module's ID", FrameBytes(11, FC_WRITE, {REG_INTENSITY, 0, 99})},
      {"ping to an absent ID", FrameBytes(7, FC_PING, {})},
      {"unknown function", FrameBytes(10, 0x41, {REG_INTENSITY, 0, 99})},
      {"unknown register", FrameBytes(10, FC_WRITE, {0x02, 0, 99})},
      {"read of a write-only register", FrameBytes(10, FC_READ, {REG_SLAVE_IP})},
      {"write of a read-only register", FrameBytes(10, FC_WRITE, {REG_PLD_VERSION, 99})},
      {"one data byte short", FrameBytes(10, FC_WRITE, {REG_INTENSITY, 0})},
      {"one data byte too many", FrameBytes(10, FC_WRITE, {REG_INTENSITY, 0, 99, 1})},
      {"ping with a body", FrameBytes(10, FC_PING, {1})},
      {"switch without a state", FrameBytes(10, FC_SWITCH, {1})},
      {"write without a register", FrameBytes(10, FC_WRITE, {})},
  };
  Line line = LineOf({10, 3});
  // Has to be a copy: a reference would follow the module's state and compare it with itself.
  const ModuleState before = line.Find(10)->State();
  for (const Case& c : cases) {
    Line::Answer a = line.Receive(c.request, k9600);
    EXPECT_FALSE(a.reply) << c.what << ": " << Show(a.reply);
    // Silence towards the host still leaves a description for the log.
    EXPECT_FALSE(a.request.empty()) << c.what;  // the log says what arrived
  }
  EXPECT_EQ(line.Find(10)->State().channels, before.channels);
  EXPECT_EQ(line.Find(10)->State().id, 10);
}

TEST(ModuleTest, RequestsAndRepliesAreDescribedForTheLog) {
  Line line = LineOf({10});
  Line::Answer a = line.Receive(FromHex("24 06 0A 57 05 02 C8 94 0D 0A"), k9600);
  EXPECT_EQ(a.request, "module 10: set CH2 intensity 200");
  EXPECT_EQ(a.replyText, "module 10: ack");
  a = line.Receive(FrameBytes(10, FC_READ, {REG_TRIGGER_DELAY, 2}), k9600);
  // 10 is the factory's trigger delay; nothing has set it on this line.
  EXPECT_EQ(a.replyText, "module 10: CH2 trigger delay 10");
  a = line.Receive(FrameBytes(4, FC_PING, {}), k9600);
  // The request is decoded even though no module 4 exists to receive it.
  EXPECT_EQ(a.request, "module 4: ping (no such module)");
  a = line.Receive(FrameBytes(10, 0x41, {}), k9600);
  EXPECT_NE(a.request.find("unknown request"), std::string::npos) << a.request;
}

// A changed ID is acknowledged under the old one; from then on only the new
// one answers. An ID outside 1..31 is acknowledged and ignored.
TEST(ModuleTest, ChangedIdAnswersToTheNewOne) {
  Line line = LineOf({10, 3});
  // In the first step the ack still carries ID 0A, while the very next ping to 0A gets silence.
  // The two ignored values, 00 and 28 (40), lie on either side of the valid range, and their acks
  // come from 0C.
  Converse(line,
           {
               {"10 -> 12, acked as 10", "24 05 0A 57 08 0C 5C 0D 0A", "24 03 0A 61 68 0D 0A"},
               {"10 is gone", "24 03 0A 5A 53 0D 0A", ""},
               {"12 answers", "24 03 0C 5A 55 0D 0A", "24 03 0C A5 AA 0D 0A"},
               {"12 -> 0 is ignored", "24 05 0C 57 08 00 56 0D 0A", "24 03 0C 61 6E 0D 0A"},
               {"12 -> 40 is ignored", "24 05 0C 57 08 28 7E 0D 0A", "24 03 0C 61 6E 0D 0A"},
               {"still 12", "24 03 0C 5A 55 0D 0A", "24 03 0C A5 AA 0D 0A"},
               {"module 3 untouched", "24 03 03 5A 5A 0D 0A", "24 03 03 A5 A5 0D 0A"},
           });
}

// The ack of a speed change leaves at the old speed; after it the module
// understands only the new one. A code without a speed changes nothing.
TEST(ModuleTest, ChangedLineSpeedTakesEffectAfterTheAck) {
  Line line = LineOf({10});
  const Bytes ping = FrameBytes(10, FC_PING, {});
  // The second argument is the speed the host sends at; a module set to another speed stays silent
  // even for a valid frame.
  EXPECT_FALSE(line.Receive(ping, 38400).reply) << "a module at 9600 does not understand 38400";
  // Code 2 stands for 38400. The write is sent and acknowledged at 9600, and the next ping at 9600
  // already fails.
  EXPECT_TRUE(line.Receive(FrameBytes(10, FC_WRITE, {REG_BAUDRATE, 2}), 9600).reply);
  Line::Answer old = line.Receive(ping, 9600);
  EXPECT_FALSE(old.reply);
  EXPECT_NE(old.request.find("not understood"), std::string::npos) << old.request;
  EXPECT_TRUE(line.Receive(ping, 38400).reply);
  EXPECT_TRUE(line.Receive(FrameBytes(10, FC_WRITE, {REG_BAUDRATE, 7}), 38400).reply);
  // Code 7 was acknowledged but dropped, so the module still listens at 38400, as the read below
  // confirms.
  EXPECT_EQ(line.Find(10)->State().baudCode, 2);
  EXPECT_EQ(Show(line.Receive(FrameBytes(10, FC_READ, {REG_BAUDRATE}), 38400).reply),
            Hex(FrameBytes(10, REG_BAUDRATE, {2})));
}

// FC_INIT brings the channels back to the factory's settings; ID, line speed,
// communication mode and the manufacturing record stay.
TEST(ModuleTest, InitialiseRestoresFactoryChannelSettings) {
  Line line = LineOf({10});
  // Copied before any change, because State() goes on to reflect the writes below.
  const ModuleState factory = line.Find(10)->State();
  // The last two requests depend on their order: the speed change is addressed to 9, the ID set
  // just before it, and it comes last because the module no longer understands 9600 afterwards.
  for (const Bytes& r :
       {FrameBytes(10, FC_WRITE, {REG_INTENSITY, 1, 77}),
        FrameBytes(10, FC_WRITE, {REG_TRIGGER_DELAY, 2, 0x34, 0x12}),
        FrameBytes(10, FC_WRITE, {REG_CH_MODE, 3, 4}), FrameBytes(10, FC_SWITCH, {0, 1}),
        FrameBytes(10, FC_WRITE, {REG_COMM_MODE, 1}), FrameBytes(10, FC_WRITE, {REG_SLAVE_IP, 9}),
        FrameBytes(9, FC_WRITE, {REG_BAUDRATE, 3})})
    ASSERT_TRUE(line.Receive(r, 9600).reply);
  // Sent to the new ID at the new speed, the one combination this module still answers.
  Line::Answer a = line.Receive(FrameBytes(9, FC_INIT, {}), 115200);
  EXPECT_EQ(Show(a.reply), "24 03 09 96 9C 0D 0A");
  const ModuleState& s = line.Find(9)->State();
  EXPECT_EQ(s.channels, factory.channels);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.id, 9);
  EXPECT_EQ(s.baudCode, 3);
  EXPECT_EQ(s.commMode, 1);
  EXPECT_EQ(s.identity, factory.identity);
}

// Channel 4 (the mode commands send it) names no channel: a write is
// acknowledged and changes nothing, a read answers 0.
TEST(ModuleTest, ChannelFourIsAcknowledgedAndIgnored) {
  Line line = LineOf({10});
  const ModuleState before = line.Find(10)->State();
  // The request is well formed, so it gets the ordinary ack, unlike a write to an unknown
  // register, which gets silence.
  EXPECT_EQ(Show(line.Receive(FrameBytes(10, FC_WRITE, {REG_CH_MODE, 4, 3}), 9600).reply),
            "24 03 0A 61 68 0D 0A");
  EXPECT_EQ(line.Find(10)->State().channels, before.channels);
  // The reply repeats channel 4 and adds 0 as its value, in the same layout as for a real channel.
  EXPECT_EQ(Show(line.Receive(FrameBytes(10, FC_READ, {REG_CH_MODE, 4}), 9600).reply),
            Hex(FrameBytes(10, REG_CH_MODE, {4, 0})));
}

// Two modules with one ID answer together; the garbled reply fails the
// library's checks.
TEST(ModuleTest, TwoModulesWithOneIdGarbleTheReply) {
  Line line = LineOf({3, 10});
  // The values are set while the IDs still differ, since afterwards a request to 10 would reach
  // both modules. 0x0F and 0xF0 make the replies differ in the value and so in the checksum, 05
  // against FA.
  ASSERT_TRUE(line.Receive(FrameBytes(3, FC_WRITE, {REG_INTENSITY, 0, 0x0F}), 9600).reply);
  ASSERT_TRUE(line.Receive(FrameBytes(10, FC_WRITE, {REG_INTENSITY, 0, 0xF0}), 9600).reply);
  // From here on both modules have ID 10.
  ASSERT_TRUE(line.Receive(FrameBytes(3, FC_WRITE, {REG_SLAVE_IP, 10}), 9600).reply);
  Line::Answer a = line.Receive(FrameBytes(10, FC_READ, {REG_INTENSITY, 0}), 9600);
  // A collision is not silence: the host does receive bytes, and it is the check below that has to
  // turn them down.
  ASSERT_TRUE(a.reply);
  EXPECT_FALSE(ReplyAccepted(a.reply->data(), 9, ReplyCheck{.length = 9, .code = REG_INTENSITY}, 10))
      << Hex(*a.reply);
  EXPECT_NE(a.replyText.find("garbled"), std::string::npos);
}

}  // namespace
}  // namespace corvane::sim::test
