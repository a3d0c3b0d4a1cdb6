// The modules' framed byte protocol: constants, frame building, reply checks.
//
//   "$"  N  ID  function  [register]  data...  checksum  CR  LF
//
// N counts the bytes from the ID through the checksum; the checksum is the
// XOR of the bytes from N up to the byte before it. There is no escaping:
// frames are delimited by their known lengths only.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace corvane {

inline constexpr uint8_t START_BYTE = 0x24;  // "$"
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t LF = 0x0A;

// Function codes (request byte 3).
inline constexpr uint8_t FC_WRITE = 0x57;         // 'W'
inline constexpr uint8_t FC_READ = 0x52;          // 'R'
inline constexpr uint8_t FC_SWITCH = 0x58;        // 'X'
inline constexpr uint8_t FC_PING = 0x5A;          // 'Z'
inline constexpr uint8_t FC_INIT = 0x69;          // 'i'
inline constexpr uint8_t FC_SOFT_VERSION = 0x5B;  // '['

// Reply codes (reply byte 3). A register read echoes the register instead.
inline constexpr uint8_t RC_WRITE_ACK = 0x61;    // 'a'
inline constexpr uint8_t RC_SWITCH_ECHO = 0x58;  // 'X' echoed
inline constexpr uint8_t RC_PING_ACK = 0xA5;
inline constexpr uint8_t RC_INIT_ACK = 0x96;

// Register index (request byte 4). Some numbers mean one thing when written
// and another when read.
inline constexpr uint8_t REG_PLD_VERSION = 1;         // read
inline constexpr uint8_t REG_CH_MODE = 3;             // write, read
inline constexpr uint8_t REG_INTENSITY = 5;           // write, read
inline constexpr uint8_t REG_TRIGGER_DELAY = 6;       // write, read
inline constexpr uint8_t REG_STROBE_DURATION = 7;     // write, read
inline constexpr uint8_t REG_SLAVE_IP = 8;            // write
inline constexpr uint8_t REG_SAVE_FLASH = 9;          // write
inline constexpr uint8_t REG_SEL_CHANNEL = 0x0C;      // write
inline constexpr uint8_t REG_COMM_MODE = 0x0E;        // write, read
inline constexpr uint8_t REG_BAUDRATE = 0x0F;         // write, read
inline constexpr uint8_t REG_ALL_INTENSITY = 0x12;    // write
inline constexpr uint8_t REG_ALL_CH_STATUS = 0x12;    // read
inline constexpr uint8_t REG_ALL_CH_SWITCH = 0x13;    // write
inline constexpr uint8_t REG_INTENSITY_STATUS = 0x14; // write
inline constexpr uint8_t REG_MANU_INFO = 0x14;        // read
inline constexpr uint8_t REG_CURRENT_OUT = 0x15;      // write, read
inline constexpr uint8_t REG_ALL_CURRENT_OUT = 0x16;  // write
inline constexpr uint8_t REG_CURRENT_STATUS = 0x17;   // write

// Longest frame either side sends (the manufacturing reply, 16 bytes), with room.
inline constexpr int kMaxFrameBytes = 32;

struct Frame {
  uint8_t bytes[kMaxFrameBytes] = {};
  int size = 0;
};

// XOR of bytes[first..last], both inclusive.
uint8_t XorOf(const uint8_t* bytes, int first, int last);

// "$", N, ID, function, body..., checksum, CR, LF. Every value is placed as
// its low 8 bits. body holds the register (where the function has one) and
// the data bytes.
Frame BuildFrame(int moduleId, uint8_t function, std::initializer_list<int> body);

// A 16-bit value for a write request: low byte (value % 256) then high byte
// (value / 256), both with C's truncating division, each cut to 8 bits;
// so -1 travels as FF 00 and 70000 as 70 11.
inline uint8_t LowByte(int value) { return static_cast<uint8_t>(value % 256); }
inline uint8_t HighByte(int value) { return static_cast<uint8_t>(value / 256); }

// What a command accepts as its reply. Written with named fields; what is
// left out is the usual case: the code and the echoed ID are compared and
// the checksum stands before CR LF.
struct ReplyCheck {
  int length;                   // bytes read; the count must be exactly this
  uint8_t code = 0;             // expected byte 3
  bool checkCode = true;        // false only for the software-version reply
  bool checkId = true;          // byte 2 must equal the low 8 bits of the ID sent
  int checksumAt = length - 3;  // checksum = XOR of bytes 1 .. checksumAt-1
};

bool ReplyAccepted(const uint8_t* reply, int count, const ReplyCheck& check, int sentId);

}  // namespace corvane
