// Shared pieces of the command tests: a module on a pseudo-terminal that
// acknowledges writes, reply frames, and the catalogue's record of every
// output a command can write.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "CorvaneApp.h"
#include "ExportCatalogue.h"
#include "Frame.h"
#include "PtyPeer.h"

namespace corvane::test {

// A reply has the outer form of a request: "$", N, ID, code, data, XOR, CR LF.
inline Bytes ReplyFrame(int id, uint8_t code, std::initializer_list<int> data) {
  Frame f = BuildFrame(id, code, data);
  return Bytes(f.bytes, f.bytes + f.size);
}

inline Bytes Ack(int id) { return ReplyFrame(id, RC_WRITE_ACK, {}); }

// Every output any command writes, from the export catalogue.
using catalogue::kUnset;
using catalogue::kUnsetByte;
using catalogue::Outputs;

inline std::string Show(const Outputs& o) {
  std::string s;
  for (int v : o.n) s += std::to_string(v) + " ";
  for (int v : o.c) s += std::to_string(v) + " ";
  if (o.Changed() & catalogue::kList) s += "and a written list";
  return s;
}

// A call of the export of that name on the state object, outputs into `o`.
inline int CallExport(std::string_view name, CCorvaneApp& app, const catalogue::Args& x, Outputs& o) {
  return catalogue::Named(name).Call(app, x, o);
}

// A module on the line that acknowledges writes, echoes switches and
// acknowledges the initialise command with its own ID; reads are scripted by
// each test.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.SetResponder([](const Bytes& request) -> Script {
      int id = request[2];
      switch (request[3]) {
        case FC_WRITE: return {{0, Ack(id)}};
        case FC_SWITCH: return {{0, ReplyFrame(id, RC_SWITCH_ECHO, {request[4]})}};
        case FC_INIT: return {{0, ReplyFrame(id, RC_INIT_ACK, {})}};
        default: return {};
      }
    });
    ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
  }

  // Reopening discards whatever a case left in the queues.
  void FreshLine() {
    app.KQ_MVD_ComPort_Connect();
    peer.ClearReceived();
  }

  PtyPeer peer;
  CCorvaneApp app;
};

}  // namespace corvane::test
