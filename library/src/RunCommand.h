// The one command procedure. Each export applies its argument rule and hands
// its row of the command table and its data bytes to Write or Read here.
#pragma once

#include <cstdint>

#include "CommandTable.h"
#include "CorvaneApp.h"
#include "Frame.h"

namespace corvane {

// Builds the request for `nID` (register first, where the function has one),
// runs the exchange and leaves the accepted reply in `reply`. Returns 0 for an
// ID outside 1..31 without sending.
template <class... Data>
int Send(CCorvaneApp& app, int nID, const Command& c, uint8_t* reply, Data... data) {
  if (!IsModuleId(nID)) return 0;
  return app.Exchange(Request(nID, c, data...), c.reply, reply);
}

template <class... Data>
int Write(CCorvaneApp& app, int nID, const Command& c, Data... data) {
  uint8_t reply[kMaxFrameBytes];
  return Send(app, nID, c, reply, data...);
}

// A read whose value goes to *out, written only when the reply was accepted.
// No output, nothing sent.
template <class Out, class... Data>
int Read(CCorvaneApp& app, int nID, const Command& c, Out* out, Data... data) {
  if (out == nullptr) return 0;
  uint8_t reply[kMaxFrameBytes];
  if (!Send(app, nID, c, reply, data...)) return 0;
  *out = static_cast<Out>(Decode(c, reply));
  return 1;
}



}  // namespace corvane
