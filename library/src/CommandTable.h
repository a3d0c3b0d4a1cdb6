// Every command of the protocol, one row each: the request's function and
// register, the reply that is accepted, and how a read's value is decoded
// (the rows whose reply holds several values have their decoder beside
// them). RunCommand.h runs a row; the callers add the data bytes.
//
// A reply's fields left out of a row are the usual case: its code and echoed
// ID are compared and its checksum stands before CR LF. 16-bit values travel
// low byte first in a request and come back high byte first.
#pragma once

#include "Frame.h"
#include "corvane/line.h"

namespace corvane {

inline constexpr int kNoRegister = -1;  // switch, initialise, ping, software version

// How a read command turns its reply into the output.
enum class Value {
  None,  // nothing decoded: writes, or a reply decoded by the export itself
  Byte,  // one byte at valueAt, zero-extended
  Word,  // 16 bits, high byte at valueAt, low byte after it
};

struct Command {
  uint8_t function;
  int reg = kNoRegister;  // request byte 4, where the function has one
  ReplyCheck reply;
  Value value = Value::None;
  int valueAt = 0;
};

// Register writes are all acknowledged with 'a' and the echoed ID.
inline constexpr ReplyCheck kWriteAck{.length = 7, .code = RC_WRITE_ACK};

// clang-format off
// ---- Presence and addressing ----
// Any module's valid ping reply counts: on a shared line its ID is not compared.
inline constexpr Command kPing          {.function = FC_PING, .reply = {.length = 7, .code = RC_PING_ACK, .checkId = false}};
// The initialise acknowledgement may come from any module ID.
inline constexpr Command kInit          {.function = FC_INIT, .reply = {.length = 7, .code = RC_INIT_ACK, .checkId = false}};
// clang-format on
// What the host writes to every channel after initialising a module.
struct ChannelDefaults {
  int intensity, onOff, mode, triggerDelay, strobeDuration;
};
inline constexpr ChannelDefaults kInitDefaults{
    .intensity = 50, .onOff = 0, .mode = 0, .triggerDelay = 10, .strobeDuration = 10};
// clang-format off
inline constexpr Command kSetSlaveIP    {.function = FC_WRITE, .reg = REG_SLAVE_IP, .reply = kWriteAck};   // new ID
inline constexpr Command kSetCommMode   {.function = FC_WRITE, .reg = REG_COMM_MODE, .reply = kWriteAck};  // mode
inline constexpr Command kGetCommMode   {.function = FC_READ, .reg = REG_COMM_MODE, .reply = {.length = 8, .code = REG_COMM_MODE}, .value = Value::Byte, .valueAt = 4};
inline constexpr Command kSetBaudrate   {.function = FC_WRITE, .reg = REG_BAUDRATE, .reply = kWriteAck};   // code
// Only 7 of the 8 reply bytes are read (checksum at byte 5); the LF left
// behind is skipped by the next reply's search for "$".
inline constexpr Command kGetBaudrate   {.function = FC_READ, .reg = REG_BAUDRATE, .reply = {.length = 7, .code = REG_BAUDRATE, .checksumAt = 5}, .value = Value::Byte, .valueAt = 4};

// ---- Intensity and switching ----
inline constexpr Command kSetIntensity  {.function = FC_WRITE, .reg = REG_INTENSITY, .reply = kWriteAck};         // channel, intensity
inline constexpr Command kGetIntensity  {.function = FC_READ, .reg = REG_INTENSITY, .reply = {.length = 9, .code = REG_INTENSITY}, .value = Value::Byte, .valueAt = 5};  // channel
inline constexpr Command kSetAllIntensity    {.function = FC_WRITE, .reg = REG_ALL_INTENSITY, .reply = kWriteAck};     // 0, CH0..CH3
inline constexpr Command kSetIntensityStatus {.function = FC_WRITE, .reg = REG_INTENSITY_STATUS, .reply = kWriteAck};  // 0, CH0..CH3, status
// The switch has no register byte; its echo is read as 7 bytes with the
// checksum over bytes 1..4 and any module's ID.
inline constexpr Command kSwitchChannel {.function = FC_SWITCH, .reply = {.length = 7, .code = RC_SWITCH_ECHO, .checkId = false, .checksumAt = 5}};  // channel, state
inline constexpr Command kSwitchAll     {.function = FC_WRITE, .reg = REG_ALL_CH_SWITCH, .reply = kWriteAck};     // 0, state
inline constexpr Command kGetAllStatus  {.function = FC_READ, .reg = REG_ALL_CH_STATUS, .reply = {.length = 8, .code = REG_ALL_CH_STATUS}, .value = Value::Byte, .valueAt = 4};
inline constexpr Command kSelectChannel {.function = FC_WRITE, .reg = REG_SEL_CHANNEL, .reply = kWriteAck};       // channel

// ---- Timing, mode and current: per channel, 16-bit values in reply bytes 5 and 6 ----
inline constexpr Command kSetTriggerDelay    {.function = FC_WRITE, .reg = REG_TRIGGER_DELAY, .reply = kWriteAck};  // channel, low, high
inline constexpr Command kGetTriggerDelay    {.function = FC_READ, .reg = REG_TRIGGER_DELAY, .reply = {.length = 10, .code = REG_TRIGGER_DELAY}, .value = Value::Word, .valueAt = 5};
inline constexpr Command kSetStrobeDuration  {.function = FC_WRITE, .reg = REG_STROBE_DURATION, .reply = kWriteAck};  // channel, low, high
inline constexpr Command kGetStrobeDuration  {.function = FC_READ, .reg = REG_STROBE_DURATION, .reply = {.length = 10, .code = REG_STROBE_DURATION}, .value = Value::Word, .valueAt = 5};
inline constexpr Command kSetCurrentOut      {.function = FC_WRITE, .reg = REG_CURRENT_OUT, .reply = kWriteAck};  // channel, low, high
inline constexpr Command kGetCurrentOut      {.function = FC_READ, .reg = REG_CURRENT_OUT, .reply = {.length = 10, .code = REG_CURRENT_OUT}, .value = Value::Word, .valueAt = 5};
inline constexpr Command kSetAllCurrentOut   {.function = FC_WRITE, .reg = REG_ALL_CURRENT_OUT, .reply = kWriteAck};  // 0, CH0..CH3 low/high
inline constexpr Command kSetCurrentStatus   {.function = FC_WRITE, .reg = REG_CURRENT_STATUS, .reply = kWriteAck};   // ditto, then status
inline constexpr Command kSetCHMode     {.function = FC_WRITE, .reg = REG_CH_MODE, .reply = kWriteAck};  // channel, mode
inline constexpr Command kGetCHMode     {.function = FC_READ, .reg = REG_CH_MODE, .reply = {.length = 9, .code = REG_CH_MODE}, .value = Value::Byte, .valueAt = 5};  // channel

// ---- The module as a whole ----
inline constexpr Command kSaveFlash     {.function = FC_WRITE, .reg = REG_SAVE_FLASH, .reply = kWriteAck};
// 16 bytes: board number (2), version, revision, year - 2000, month, day,
// batch number (2), from byte 4 on; see DecodeManufacturing.
inline constexpr Command kGetManuInfo   {.function = FC_READ, .reg = REG_MANU_INFO, .reply = {.length = 16, .code = REG_MANU_INFO}};
inline constexpr Command kGetPLDVersion {.function = FC_READ, .reg = REG_PLD_VERSION, .reply = {.length = 8, .code = REG_PLD_VERSION}, .value = Value::Byte, .valueAt = 4};
// Reply bytes 3 and 4 are the version, so byte 3 is no code; see
// DecodeSoftwareVersion.
inline constexpr Command kGetSoftVersion{.function = FC_SOFT_VERSION, .reply = {.length = 8, .checkCode = false, .checksumAt = 5}};
// clang-format on

// The request of a row for a module: the register first, where the function
// has one, then the data bytes.
template <class... Data>
Frame Request(int moduleId, const Command& c, Data... data) {
  return c.reg == kNoRegister ? BuildFrame(moduleId, c.function, {static_cast<int>(data)...})
                              : BuildFrame(moduleId, c.function, {c.reg, static_cast<int>(data)...});
}

// A 16-bit value of a reply: high byte first.
inline int WordAt(const uint8_t* reply, int at) { return reply[at] * 256 + reply[at + 1]; }

// A read's value from its accepted reply.
inline int Decode(const Command& c, const uint8_t* reply) {
  return c.value == Value::Word ? WordAt(reply, c.valueAt) : reply[c.valueAt];
}

inline constexpr int kFirstManufacturingYear = 2000;  // the year byte counts from it

// kGetManuInfo's accepted reply.
inline corvane_manufacturing DecodeManufacturing(const uint8_t* r) {
  return {.board_number = WordAt(r, 4),
          .board_version = r[6],
          .board_revision = r[7],
          .year = kFirstManufacturingYear + r[8],
          .month = r[9],
          .day = r[10],
          .batch_number = WordAt(r, 11)};
}

// kGetSoftVersion's accepted reply: version and revision; the PLD version
// is a read of its own.
struct SoftwareVersion {
  int version, revision;
};
inline SoftwareVersion DecodeSoftwareVersion(const uint8_t* r) { return {r[3], r[4]}; }

}  // namespace corvane
