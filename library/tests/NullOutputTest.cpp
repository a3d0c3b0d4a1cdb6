// A NULL output makes an export return 0 before anything is sent or
// written: every output of every export in the catalogue, NULL alone, with a
// module on the line that answers every request, on a state object and
// through the shared library's own symbols.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandTestSupport.h"

using namespace corvane;
using namespace corvane::test;
using catalogue::Args;
using catalogue::Export;
using catalogue::kExports;
using catalogue::OutputPointers;

namespace {

// A module that answers whatever it is asked, with its ID as addressed.
Script AnswerEverything(const Bytes& request) {
  const int id = request[2];
  const int channel = request.size() > 5 ? request[5] : 0;
  auto reply = [](Bytes b) { return Script{{0, std::move(b)}}; };
  switch (request[3]) {
    case FC_WRITE: return reply(Ack(id));
    case FC_SWITCH: return reply(ReplyFrame(id, RC_SWITCH_ECHO, {request[4]}));
    case FC_INIT: return reply(ReplyFrame(id, RC_INIT_ACK, {}));
    case FC_PING: return reply(ReplyFrame(id, RC_PING_ACK, {}));
    case FC_SOFT_VERSION: return reply(ReplyFrame(id, 2, {15}));
    case FC_READ: break;
    default: return {};
  }
  switch (const int reg = request[4]) {
    case REG_PLD_VERSION: return reply(ReplyFrame(id, reg, {0x21}));
    case REG_CH_MODE: return reply(ReplyFrame(id, reg, {channel, 2}));
    case REG_INTENSITY: return reply(ReplyFrame(id, reg, {channel, 200}));
    case REG_TRIGGER_DELAY:
    case REG_STROBE_DURATION:
    case REG_CURRENT_OUT: return reply(ReplyFrame(id, reg, {channel, 0x07, 0xD0}));
    case REG_COMM_MODE:
    case REG_BAUDRATE: return reply(ReplyFrame(id, reg, {1}));
    case REG_ALL_CH_STATUS: return reply(ReplyFrame(id, reg, {0x0F}));
    case REG_MANU_INFO: return reply(ReplyFrame(id, reg, {4, 0xD2, 1, 2, 0x0F, 6, 0x19, 1, 0x2C}));
    default: return {};
  }
}

const Args kArgs{.id = 10, .channel = 1, .v = {1, 2, 3, 4}};

std::string SlotName(unsigned slot) {
  for (int k = 0; k < 3; ++k)
    if (slot == catalogue::kN0 << k) return "int output " + std::to_string(k);
  for (int k = 0; k < 4; ++k)
    if (slot == catalogue::kC0 << k) return "byte output " + std::to_string(k);
  return "the ID list";
}

// Calls an export with its outputs going where the pointers say.
using Caller = std::function<int(const Export&, const Args&, const OutputPointers&)>;

// With every output given, each export with outputs succeeds against the
// module and writes exactly its catalogue's outputs: the module really
// answers, so a NULL one below is the only reason to fail.
void CheckEveryOutputWritten(PtyPeer& peer, const Caller& call, const std::function<void()>& reopen) {
  for (const Export& e : kExports) {
    if (e.writes == 0) continue;
    reopen();
    peer.ClearReceived();
    Outputs o;
    EXPECT_EQ(call(e, kArgs, o.Pointers()), 1) << e.name;
    EXPECT_EQ(o.Changed(), e.writes) << e.name << ": " << Show(o);
  }
}

void CheckEveryNullOutput(PtyPeer& peer, const Caller& call, const std::function<void()>& reopen) {
  for (const Export& e : kExports) {
    for (unsigned slot = 1; slot <= catalogue::kList; slot <<= 1) {
      if (!(e.writes & slot)) continue;
      reopen();
      peer.ClearReceived();
      Outputs o;
      const std::string what = std::string(e.name) + " with its " + SlotName(slot) + " NULL";
      EXPECT_EQ(call(e, kArgs, o.Pointers().Without(slot)), 0) << what;
      EXPECT_EQ(Hex(peer.Received()), "") << what;
      EXPECT_EQ(o, Outputs{}) << what << ": " << Show(o);
    }
  }
}

// File names are not outputs: a NULL one is a call that does nothing and
// succeeds.
void CheckNullFileNames(PtyPeer& peer, const Caller& call) {
  for (const Export& e : kExports) {
    if (e.kind != catalogue::Kind::File) continue;
    peer.ClearReceived();
    Outputs o;
    Args x = kArgs;
    x.file = nullptr;
    EXPECT_EQ(call(e, x, o.Pointers()), 1) << e.name;
    EXPECT_EQ(Hex(peer.Received()), "") << e.name;
  }
}

class NullOutputs : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    peer.SetResponder(AnswerEverything);
  }
  Caller OnApp() {
    return [this](const Export& e, const Args& x, const OutputPointers& p) { return e.onApp(app, x, p); };
  }
};

TEST_F(NullOutputs, OnTheStateObject) {
  CheckEveryOutputWritten(peer, OnApp(), [this] { FreshLine(); });
  CheckEveryNullOutput(peer, OnApp(), [this] { FreshLine(); });
  CheckNullFileNames(peer, OnApp());
}

TEST_F(NullOutputs, WithNoPortOpen) {
  CCorvaneApp closed;
  CheckEveryNullOutput(
      peer, [&](const Export& e, const Args& x, const OutputPointers& p) { return e.onApp(closed, x, p); },
      [] {});
}

// libCorvane.so loaded as an application loads it: its own state, reached
// only through the symbols the catalogue names.
class SharedLibrary {
 public:
  SharedLibrary() : handle_(::dlopen(CORVANE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~SharedLibrary() {
    if (handle_) ::dlclose(handle_);
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  void* Symbol(const Export& e) const { return ::dlsym(handle_, e.Symbol().c_str()); }
  int Call(const Export& e, const Args& x, const OutputPointers& p) const {
    return e.viaSymbol(Symbol(e), x, p);
  }
  int Call(std::string_view name, const Args& x = {}) const {
    Outputs o;
    return Call(catalogue::Named(name), x, o.Pointers());
  }

 private:
  void* handle_;
};

TEST(NullOutputsThroughTheSharedLibrary, EveryExport) {
  SharedLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << ::dlerror();
  for (const Export& e : kExports) ASSERT_NE(lib.Symbol(e), nullptr) << e.Symbol();
  const Caller call = [&](const Export& e, const Args& x, const OutputPointers& p) {
    return lib.Call(e, x, p);
  };

  PtyPeer peer;
  peer.SetResponder(AnswerEverything);
  CheckEveryNullOutput(peer, call, [] {});  // no port open yet

  ASSERT_EQ(lib.Call("KQ_MVD_Light_Set_PortNum_Config", {.v = {peer.portNumber()}}), 1);
  auto reopen = [&] { ASSERT_EQ(lib.Call("KQ_MVD_ComPort_Connect"), 1); };
  CheckEveryOutputWritten(peer, call, reopen);
  CheckEveryNullOutput(peer, call, reopen);
  CheckNullFileNames(peer, call);
  lib.Call("KQ_MVD_Light_Disconnect");
}

}  // namespace
