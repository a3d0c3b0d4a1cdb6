// The exports' argument and module ID rules, byte for byte, through a real
// pseudo-terminal. The frame of each command for a worked example is held
// by docs/protocol.md and its test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "CommandTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using Call = std::function<int(CCorvaneApp&)>;

// Clamped values, values sent as their low 8 bits, and refused arguments
// (result 0, nothing written).
TEST_F(CommandTest, ArgumentRules) {
  int out = kUnset;
  constexpr const char* kRefused = "";
  struct Row {
    const char* call;
    Call run;
    const char* request;  // kRefused: nothing may be written
    Bytes reply = {};     // for reads; writes are acknowledged by the module
  } rows[] = {
      {"Set_Intensity channel 7, intensity 300",
       [](auto& a) { return a.KQ_MVD_Light_Set_Intensity(10, 7, 300); },
       "24 06 0A 57 05 03 FF A2 0D 0A"},
      {"Set_Intensity channel -1, intensity -5",
       [](auto& a) { return a.KQ_MVD_Light_Set_Intensity(10, -1, -5); },
       "24 06 0A 57 05 00 00 5E 0D 0A"},
      {"Get_Intensity channel 4", [&](auto& a) { return a.KQ_MVD_Light_Get_Intensity(10, 4, &out); },
       kRefused},
      {"Get_Intensity channel -1", [&](auto& a) { return a.KQ_MVD_Light_Get_Intensity(10, -1, &out); },
       kRefused},
      {"Set_AllIntensity 300, -5, 256, 10 clamped each",
       [](auto& a) { return a.KQ_MVD_Light_Set_AllIntensity(10, 300, -5, 256, 10); },
       "24 09 0A 57 12 00 FF 00 FF 0A 4C 0D 0A"},
      {"Set_Intensity_ChanelSts low 8 bits, status last",
       [](auto& a) { return a.KQ_MVD_Light_Set_Intensity_ChanelSts(10, 271, 256, 300, -1, 0); },
       "24 0A 0A 57 14 00 00 2C FF 00 0F 9F 0D 0A"},
      {"SetChStsOnOff channel 9, state 5", [](auto& a) { return a.KQ_MVD_Light_SetChStsOnOff(10, 9, 5); },
       "24 05 0A 58 03 02 56 0D 0A"},
      {"SetChStsOnOff channel -4, state -1 not raised",
       [](auto& a) { return a.KQ_MVD_Light_SetChStsOnOff(10, -4, -1); },
       "24 05 0A 58 00 FF A8 0D 0A"},
      {"Set_AllChStsOnOff 3", [](auto& a) { return a.KQ_MVD_Light_Set_AllChStsOnOff(10, 3); },
       "24 06 0A 57 13 00 01 49 0D 0A"},
      {"Set_AllChStsOnOff -2", [](auto& a) { return a.KQ_MVD_Light_Set_AllChStsOnOff(10, -2); },
       "24 06 0A 57 13 00 00 48 0D 0A"},
      {"SelChn channel 4", [](auto& a) { return a.KQ_MVD_Light_SelChn(10, 4); }, kRefused},
      {"SelChn channel -1", [](auto& a) { return a.KQ_MVD_Light_SelChn(10, -1); }, kRefused},
      {"Set_TriggerDelay 65536 is not clamped",
       [](auto& a) { return a.KQ_MVD_Light_Set_TriggerDelay(10, 1, 65536); },
       "24 07 0A 57 06 01 00 00 5D 0D 0A"},
      {"Set_StrobeDuration -1 as FF 00",
       [](auto& a) { return a.KQ_MVD_Light_Set_StrobeDuration(10, 2, -1); },
       "24 07 0A 57 07 02 FF 00 A0 0D 0A"},
      {"Set_CurrentOut 70000 as 70 11",
       [](auto& a) { return a.KQ_MVD_Light_Set_CurrentOut(10, 3, 70000); },
       "24 07 0A 57 15 03 70 11 2D 0D 0A"},
      {"Set_CurrentOut -300 as D4 FF",
       [](auto& a) { return a.KQ_MVD_Light_Set_CurrentOut(10, 3, -300); },
       "24 07 0A 57 15 03 D4 FF 67 0D 0A"},
      {"Set_TriggerDelay channel 4", [](auto& a) { return a.KQ_MVD_Light_Set_TriggerDelay(10, 4, 1); },
       kRefused},
      {"Get_TriggerDelay channel -1",
       [&](auto& a) { return a.KQ_MVD_Light_Get_TriggerDelay(10, -1, &out); }, kRefused},
      {"Set_StrobeDuration channel 4",
       [](auto& a) { return a.KQ_MVD_Light_Set_StrobeDuration(10, 4, 1); }, kRefused},
      {"Get_StrobeDuration channel 4",
       [&](auto& a) { return a.KQ_MVD_Light_Get_StrobeDuration(10, 4, &out); }, kRefused},
      {"Set_CurrentOut channel -1", [](auto& a) { return a.KQ_MVD_Light_Set_CurrentOut(10, -1, 1); },
       kRefused},
      {"Get_CurrentOut channel 4", [&](auto& a) { return a.KQ_MVD_Light_Get_CurrentOut(10, 4, &out); },
       kRefused},
      {"SetCHMode channel 4 passes", [](auto& a) { return a.KQ_MVD_Light_SetCHMode(10, 4, 4); },
       "24 06 0A 57 03 04 04 58 0D 0A"},
      {"SetCHMode channel 9 as 4, mode -1 as FF",
       [](auto& a) { return a.KQ_MVD_Light_SetCHMode(10, 9, -1); }, "24 06 0A 57 03 04 FF A3 0D 0A"},
      {"SetCHMode channel -2 as 0", [](auto& a) { return a.KQ_MVD_Light_SetCHMode(10, -2, 0); },
       "24 06 0A 57 03 00 00 58 0D 0A"},
      {"SetCHMode mode 5", [](auto& a) { return a.KQ_MVD_Light_SetCHMode(10, 1, 5); }, kRefused},
      {"GetCHMode channel 9 as 4", [&](auto& a) { return a.KQ_MVD_Light_GetCHMode(10, 9, &out); },
       "24 05 0A 52 03 04 5A 0D 0A", ReplyFrame(10, REG_CH_MODE, {4, 1})},
      {"GetCHMode channel -1 as 0", [&](auto& a) { return a.KQ_MVD_Light_GetCHMode(10, -1, &out); },
       "24 05 0A 52 03 00 5E 0D 0A", ReplyFrame(10, REG_CH_MODE, {0, 1})},
      {"Set_AllCurrentOut -1, 65536, 70000, -300 not clamped",
       [](auto& a) { return a.KQ_MVD_Light_Set_AllCurrentOut(10, -1, 65536, 70000, -300); },
       "24 0D 0A 57 16 00 FF 00 00 00 70 11 D4 FF F3 0D 0A"},
      {"Set_CurrentOut_ChanelSts status 256 as 00",
       [](auto& a) { return a.KQ_MVD_Light_Set_CurrentOut_ChanelSts(10, 256, 1, 2, 3, 4); },
       "24 0E 0A 57 17 00 01 00 02 00 03 00 04 00 00 40 0D 0A"},
      {"Set_CommMod 5 as 1", [](auto& a) { return a.KQ_MVD_Light_Set_CommMod(10, 5); },
       "24 05 0A 57 0E 01 57 0D 0A"},
      {"Set_CommMod -1 as FF", [](auto& a) { return a.KQ_MVD_Light_Set_CommMod(10, -1); },
       "24 05 0A 57 0E FF A9 0D 0A"},
      {"Set_SlaveIP to 31", [](auto& a) { return a.KQ_MVD_Light_Set_SlaveIP(10, 31); },
       "24 05 0A 57 08 1F 4F 0D 0A"},
      {"Set_SlaveIP to 0", [](auto& a) { return a.KQ_MVD_Light_Set_SlaveIP(10, 0); }, kRefused},
      {"Set_SlaveIP to 32", [](auto& a) { return a.KQ_MVD_Light_Set_SlaveIP(10, 32); }, kRefused},
  };
  for (const Row& r : rows) {
    FreshLine();
    bool refused = *r.request == '\0';
    if (!r.reply.empty()) peer.Reply(r.reply);
    EXPECT_EQ(r.run(app), refused ? 0 : 1) << r.call;
    EXPECT_EQ(Hex(peer.Received()), r.request) << r.call;
  }
  EXPECT_EQ(out, 1) << "only the accepted mode reads wrote the output";
}

// Arguments every export that addresses a module accepts, the ID filled in.
// Line-speed code 3 and new ID 3, so that a speed or current module changed
// before the refusal shows.
using catalogue::Args;
using catalogue::Export;
using catalogue::Kind;
Args AddressedArgs(int id) { return {.id = id, .channel = 0, .v = {3, 2, 3, 4}}; }

TEST_F(CommandTest, ModuleIdOutsideOneToThirtyOneIsRefusedBeforeSending) {
  // 266 must not pass as its low 8 bits (10).
  for (int id : {0, 32, -1, 266}) {
    for (const Export& e : catalogue::kExports) {
      if (e.kind != Kind::Module) continue;
      Outputs o;
      EXPECT_EQ(e.Call(app, AddressedArgs(id), o), 0) << e.name << " with ID " << id;
      EXPECT_EQ(o, Outputs{}) << e.name << " with ID " << id;
    }
  }
  EXPECT_EQ(Hex(peer.Received()), "");
  EXPECT_EQ(app.m_nBaudrate, 9600);
  EXPECT_EQ(app.m_nDesID, 10);
}

TEST(CommandsWithoutPort, FailAtOnce) {
  CCorvaneApp app;
  auto start = std::chrono::steady_clock::now();
  for (const Export& e : catalogue::kExports) {
    if (e.kind != Kind::Module) continue;
    Outputs o;
    EXPECT_EQ(e.Call(app, AddressedArgs(10), o), 0) << e.name;
    EXPECT_EQ(o, Outputs{}) << e.name;
  }
  // Any reply wait would take about 1.2 s; all of them together take far less.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

}  // namespace
