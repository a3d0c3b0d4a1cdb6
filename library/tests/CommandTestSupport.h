// Shared pieces of the command tests: a module on a pseudo-terminal that
// acknowledges writes, reply frames, and a record of every output a command
// can write.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "CorvaneApp.h"
#include "Frame.h"
#include "PtyPeer.h"

namespace corvane::test {

// A reply has the outer form of a request: "$", N, ID, code, data, XOR, CR LF.
inline Bytes ReplyFrame(int id, uint8_t code, std::initializer_list<int> data) {
  Frame f = BuildFrame(id, code, data);
  return Bytes(f.bytes, f.bytes + f.size);
}

inline Bytes Ack(int id) { return ReplyFrame(id, RC_WRITE_ACK, {}); }

// Every output any command writes, preset to values no reply decodes to, so
// that an untouched output is visible.
inline constexpr int kUnset = -7;
inline constexpr unsigned char kUnsetByte = 0xEE;
struct Outputs {
  int n[3] = {kUnset, kUnset, kUnset};
  unsigned char c[4] = {kUnsetByte, kUnsetByte, kUnsetByte, kUnsetByte};
  bool operator==(const Outputs&) const = default;
};

inline std::string Show(const Outputs& o) {
  std::string s;
  for (int v : o.n) s += std::to_string(v) + " ";
  for (int v : o.c) s += std::to_string(v) + " ";
  return s;
}

// The two commands with several outputs, writing into an Outputs record.
inline int ReadManuInfo(CCorvaneApp& app, int id, Outputs& o) {
  return app.KQ_MVD_Light_Get_ManuInfo(id, &o.n[0], &o.c[0], &o.c[1], &o.n[1], &o.c[2], &o.c[3],
                                       &o.n[2]);
}
inline int ReadCurrentVer(CCorvaneApp& app, int id, Outputs& o) {
  return app.KQ_MVD_Light_Get_CurrentVer(id, &o.c[0], &o.c[1], &o.c[2]);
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
