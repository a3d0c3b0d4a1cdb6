// The exports' rules over the one command procedure (RunCommand.h): a
// module ID outside 1..31 is refused without sending, a read needs its
// output, and the result is 1 for an accepted reply, else 0.
#pragma once

#include <cstdint>

#include "CorvaneApp.h"
#include "RunCommand.h"

namespace corvane {

template <class... Data>
int Send(CCorvaneApp& app, int nID, const Command& c, uint8_t* reply, Data... data) {
  if (!IsModuleId(nID)) return 0;
  return Send(app.ExportLine(), nID, c, reply, data...) == CORVANE_OK ? 1 : 0;
}

template <class... Data>
int Write(CCorvaneApp& app, int nID, const Command& c, Data... data) {
  uint8_t reply[kMaxFrameBytes];
  return Send(app, nID, c, reply, data...);
}

template <class Out, class... Data>
int Read(CCorvaneApp& app, int nID, const Command& c, Out* out, Data... data) {
  if (out == nullptr || !IsModuleId(nID)) return 0;
  return Read(app.ExportLine(), nID, c, out, data...) == CORVANE_OK ? 1 : 0;
}

}  // namespace corvane
