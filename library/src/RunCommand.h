// The one command procedure: a row of the command table, sent to a module
// over a line, its reply checked and decoded. The line interface and the
// exports both run their commands through these; each adds its own
// argument rules and results.
#pragma once

#include <cstdint>

#include "CommandTable.h"
#include "Exchange.h"

namespace corvane {

// Builds the request (register first, where the function has one), runs the
// exchange and leaves the accepted reply in `reply`. A status code.
template <class... Data>
int Send(corvane_line& line, int module, const Command& c, uint8_t* reply, Data... data) {
  return line.Exchange(module, Request(module, c, data...), c.reply, reply);
}

template <class... Data>
int Write(corvane_line& line, int module, const Command& c, Data... data) {
  uint8_t reply[kMaxFrameBytes];
  return Send(line, module, c, reply, data...);
}

// A read whose decoded value goes to *out, written only when the reply was
// accepted.
template <class Out, class... Data>
int Read(corvane_line& line, int module, const Command& c, Out* out, Data... data) {
  uint8_t reply[kMaxFrameBytes];
  int status = Send(line, module, c, reply, data...);
  if (status == CORVANE_OK) *out = static_cast<Out>(Decode(c, reply));
  return status;
}

// A ping; the scan's with the fast read's short wait.
inline int Ping(corvane_line& line, int module,
                corvane_line::ReadSpeed speed = corvane_line::ReadSpeed::Normal) {
  uint8_t reply[kMaxFrameBytes];
  return line.Exchange(module, Request(module, kPing), kPing.reply, reply, speed);
}

// Four 16-bit values, low byte first, then the trailer bytes.
template <class... Trailer>
int WriteFourWords(corvane_line& line, int module, const Command& c, const int* v,
                   Trailer... trailer) {
  return Write(line, module, c, 0, LowByte(v[0]), HighByte(v[0]), LowByte(v[1]), HighByte(v[1]),
               LowByte(v[2]), HighByte(v[2]), LowByte(v[3]), HighByte(v[3]), trailer...);
}

// What initialising leaves on one channel: every setting written, even
// after one failed; the first failure.
inline int WriteChannelDefaults(corvane_line& line, int module, int channel,
                                const ChannelDefaults& d) {
  const int results[] = {
      Write(line, module, kSetIntensity, channel, d.intensity),
      Write(line, module, kSwitchChannel, channel, d.onOff),
      Write(line, module, kSetCHMode, channel, d.mode),
      Write(line, module, kSetTriggerDelay, channel, LowByte(d.triggerDelay),
            HighByte(d.triggerDelay)),
      Write(line, module, kSetStrobeDuration, channel, LowByte(d.strobeDuration),
            HighByte(d.strobeDuration)),
  };
  for (int r : results)
    if (r != CORVANE_OK) return r;
  return CORVANE_OK;
}

}  // namespace corvane
