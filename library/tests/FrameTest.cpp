// Frame building and reply acceptance on the protocol's worked examples.
#include <gtest/gtest.h>

#include "Frame.h"
#include "PtyPeer.h"

using namespace corvane;
using corvane::test::Bytes;
using corvane::FromHex;
using corvane::Hex;

namespace {

// Checks frame building, the splitting of 16-bit values and reply acceptance as pure functions on
// byte arrays, with no port involved. In the frames the check byte is the XOR of everything
// between the leading 24 and itself: for a ping to module 10, 03^0A^5A gives 53.
Bytes Of(const Frame& f) { return Bytes(f.bytes, f.bytes + f.size); }

TEST(Frame, BuildsTheWorkedRequests) {
  struct Row {
    const char* what;
    Frame frame;
    const char* bytes;
  } rows[] = {
      {"ping module 10", BuildFrame(10, FC_PING, {}), "24 03 0A 5A 53 0D 0A"},
      {"ping module 0", BuildFrame(0, FC_PING, {}), "24 03 00 5A 59 0D 0A"},
      {"ping keeps the low 8 bits of 266", BuildFrame(266, FC_PING, {}), "24 03 0A 5A 53 0D 0A"},
      {"write slave IP 12", BuildFrame(10, FC_WRITE, {REG_SLAVE_IP, 12}),
       "24 05 0A 57 08 0C 5C 0D 0A"},
      {"read baud rate", BuildFrame(10, FC_READ, {REG_BAUDRATE}), "24 04 0A 52 0F 53 0D 0A"},
  };
  for (const Row& r : rows) EXPECT_EQ(Hex(Of(r.frame)), r.bytes) << r.what;
}

// Division rounds toward zero, so -1 / 256 is 0 and the high byte is 00, where a shift would give
// FF. Larger values wrap: 70000 is 273 * 256 + 112, and 273 keeps only its low byte, 11 hex.
TEST(Frame, SixteenBitValuesUseTruncatingDivision) {
  struct Row {
    int value;
    uint8_t low, high;
  } rows[] = {{2000, 0xD0, 0x07}, {65535, 0xFF, 0xFF}, {65536, 0x00, 0x00},
              {70000, 0x70, 0x11}, {-1, 0xFF, 0x00},  {0, 0x00, 0x00}};
  for (const Row& r : rows) {
    EXPECT_EQ(LowByte(r.value), r.low) << r.value;
    EXPECT_EQ(HighByte(r.value), r.high) << r.value;
  }
}

TEST(Frame, AcceptsAndRejectsTheWorkedReplies) {
  constexpr ReplyCheck ping{.length = 7, .code = RC_PING_ACK, .checkId = false};
  constexpr ReplyCheck writeAck{.length = 7, .code = RC_WRITE_ACK};
  // The value byte pushes the checksum to index 5, and the seven bytes checked end at the 0D.
  constexpr ReplyCheck baudValue{.length = 7, .code = REG_BAUDRATE, .checksumAt = 5};
  // Apart from the bad checksum row, the rejected replies carry a matching check byte, so the code
  // or the ID alone must cause the refusal. Sent ID 266 matches 0A because 266 - 256 is 10.
  struct Row {
    const char* what;
    const char* reply;
    ReplyCheck check;
    int sentId;
    bool accepted;
  } rows[] = {
      {"ping reply", "24 03 0A A5 AC 0D 0A", ping, 10, true},
      {"ping reply of another module", "24 03 0B A5 AD 0D 0A", ping, 10, true},
      {"ping reply, length byte not 3", "24 07 0A A5 A8 0D 0A", ping, 10, true},
      {"ping reply, bad checksum", "24 03 0A A5 AD 0D 0A", ping, 10, false},
      {"ping reply, wrong code", "24 03 0A 61 68 0D 0A", ping, 10, false},
      {"write ack", "24 03 0A 61 68 0D 0A", writeAck, 10, true},
      {"write ack of another module", "24 03 0B 61 69 0D 0A", writeAck, 10, false},
      {"write ack compared with the low 8 bits of the ID", "24 03 0A 61 68 0D 0A", writeAck, 266,
       true},
      {"register value", "24 04 0A 0F 01 00 0D", baudValue, 10, true},
      {"register value, wrong register", "24 04 0A 0E 01 01 0D", baudValue, 10, false},
  };
  for (const Row& r : rows) {
    Bytes b = FromHex(r.reply);
    EXPECT_EQ(ReplyAccepted(b.data(), static_cast<int>(b.size()), r.check, r.sentId), r.accepted)
        << r.what;
  }
  Bytes ok = FromHex("24 03 0A 61 68 0D 0A");
  // The frame itself is valid; only the count of 6 against a required 7 makes it fail.
  EXPECT_FALSE(ReplyAccepted(ok.data(), 6, writeAck, 10)) << "a short count is refused";
}

}  // namespace
