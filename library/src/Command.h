// The one command procedure. Each export describes its command as a row
// (function, register, accepted reply, how its value is decoded), applies its
// argument rule and hands the row and its data bytes to Write or Read here.
#pragma once

#include <cstdint>

#include "CorvaneApp.h"
#include "Frame.h"

namespace corvane {

inline constexpr int kNoRegister = -1;  // switch, initialise, software version

// How a read command turns its reply into the output.
enum class Value {
  None,  // nothing decoded: writes, or a reply decoded by the export itself
  Byte,  // one byte at valueAt, zero-extended
  Word,  // 16 bits, high byte at valueAt, low byte after it
};

struct Command {
  uint8_t function;
  int reg;
  ReplyCheck reply;
  Value value = Value::None;
  int valueAt = 0;
};

// Register writes all expect the 7-byte acknowledgement with the echoed ID.
inline constexpr ReplyCheck kWriteAck = Reply(7, RC_WRITE_ACK, true);

constexpr Command RegisterWrite(int reg) { return Command{FC_WRITE, reg, kWriteAck}; }

// A register read echoes the register in byte 3 and the ID in byte 2; its
// checksum stands before CR LF unless the reply is read short.
constexpr Command RegisterRead(int reg, int length, Value value, int valueAt) {
  return Command{FC_READ, reg, Reply(length, static_cast<uint8_t>(reg), true), value, valueAt};
}

// Builds the request for `nID` (register first, where the function has one),
// runs the exchange and leaves the accepted reply in `reply`. Returns 0 for an
// ID outside 1..31 without sending.
template <class... Data>
int Send(CCorvaneApp& app, int nID, const Command& c, uint8_t* reply, Data... data) {
  if (!IsModuleId(nID)) return 0;
  Frame request = c.reg == kNoRegister
                      ? BuildFrame(nID, c.function, {static_cast<int>(data)...})
                      : BuildFrame(nID, c.function, {c.reg, static_cast<int>(data)...});
  return app.Exchange(request, c.reply, reply);
}

template <class... Data>
int Write(CCorvaneApp& app, int nID, const Command& c, Data... data) {
  uint8_t reply[kMaxFrameBytes];
  return Send(app, nID, c, reply, data...);
}

// A 16-bit value of a reply: high byte first.
inline int WordAt(const uint8_t* reply, int at) { return reply[at] * 256 + reply[at + 1]; }

inline int Decode(const Command& c, const uint8_t* reply) {
  return c.value == Value::Word ? WordAt(reply, c.valueAt) : reply[c.valueAt];
}

// A read whose value goes to *out, written only when the reply was accepted.
template <class Out, class... Data>
int Read(CCorvaneApp& app, int nID, const Command& c, Out* out, Data... data) {
  uint8_t reply[kMaxFrameBytes];
  if (!Send(app, nID, c, reply, data...)) return 0;
  *out = static_cast<Out>(Decode(c, reply));
  return 1;
}

inline bool IsChannel(int nChannel) { return nChannel >= 0 && nChannel <= 3; }

}  // namespace corvane
