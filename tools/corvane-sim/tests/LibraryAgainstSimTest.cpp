// The library against the simulated line: every command end to end, over a
// real pseudo-terminal, with the module's state as the witness.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "CorvaneApp.h"
#include "LineFacts.h"
#include "SimTestSupport.h"
#include "TempDir.h"

namespace corvane::sim::test {
namespace {

using corvane::test::TempDir;
using namespace std::chrono_literals;

// Runs CCorvaneApp against a PtyLine with modules 3 and 10. A command goes from the library
// through the pseudo-terminal to a simulated module, and the tests compare the library's result (1
// for success, 0 for failure) with the module's state, read directly through M. Update and
// SetFaults reach in from the other side, to preset a module's state or spoil its replies. The
// fixture gives each test a new folder, line and library object; the restart test builds a second
// line over the same folder.
constexpr int kPort = 3;

class LibraryAgainstSimTest : public ::testing::Test {
 protected:
  // CORVANE_PORT_DIR is set before StartLine asks DevicePath for the link, and the line has to be
  // up before the library is given the port number.
  void SetUp() override {
    ::setenv("CORVANE_PORT_DIR", dir.path().c_str(), 1);
    StartLine();
    ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(kPort), 1);
  }
  // The library lets go of the port while the line still exists, since the members are destroyed
  // only after TearDown.
  void TearDown() override {
    app.KQ_MVD_Light_Disconnect();
    ::unsetenv("CORVANE_PORT_DIR");
  }
  void StartLine() {
    // flashDir is the same on each call within a test, so a line started later finds what the
    // modules of an earlier one saved.
    line = std::make_unique<PtyLine>(
        PtyLineConfig{.link = DevicePath(kPort), .modules = {3, 10}, .flashDir = dir.Path("flash")});
    ASSERT_TRUE(line->Start()) << line->Error();
  }
  // Returns a copy taken at the time of the call, so call it again after each command instead of
  // keeping the result. An ID that no module has makes value() throw.
  ModuleState M(int id) const { return line->Module(id).value(); }

  // Declared first and so destroyed last: the folder outlives the line that keeps its link and
  // flash files there.
  TempDir dir;
  std::unique_ptr<PtyLine> line;
  CCorvaneApp app;
};

// Each per-channel value set through the library is held by the module and
// read back through the library, on every channel.
TEST_F(LibraryAgainstSimTest, EveryChannelValueSetIsReadBack) {
  using Set = int (CCorvaneApp::*)(int, int, int);
  using Get = int (CCorvaneApp::*)(int, int, int*);
  struct Value {
    const char* what;
    Set set;
    Get get;
    int (*held)(const ChannelState&);
    // A different value per channel exposes a mix-up of channels: intensity gets 200, 201, 202 and
    // 203.
    int base;  // channel n gets base + n
  };
  // Delay, strobe and current need two bytes, so swapped bytes would show. The strobe values
  // 0x2401 to 0x2404 also put the start byte 0x24 inside the data.
  const Value values[] = {
      {"intensity", &CCorvaneApp::KQ_MVD_Light_Set_Intensity,
       &CCorvaneApp::KQ_MVD_Light_Get_Intensity,
       [](const ChannelState& c) { return int(c.intensity); }, 200},
      {"trigger delay", &CCorvaneApp::KQ_MVD_Light_Set_TriggerDelay,
       &CCorvaneApp::KQ_MVD_Light_Get_TriggerDelay,
       [](const ChannelState& c) { return int(c.triggerDelay); }, 20000},
      {"strobe duration", &CCorvaneApp::KQ_MVD_Light_Set_StrobeDuration,
       &CCorvaneApp::KQ_MVD_Light_Get_StrobeDuration,
       [](const ChannelState& c) { return int(c.strobeDuration); }, 0x2401},  // bytes 24 and 01
      {"mode", &CCorvaneApp::KQ_MVD_Light_SetCHMode, &CCorvaneApp::KQ_MVD_Light_GetCHMode,
       [](const ChannelState& c) { return int(c.mode); }, 1},
      {"current", &CCorvaneApp::KQ_MVD_Light_Set_CurrentOut,
       &CCorvaneApp::KQ_MVD_Light_Get_CurrentOut,
       [](const ChannelState& c) { return int(c.current); }, 7998},
  };
  for (const Value& v : values) {
    for (int ch = 0; ch < 4; ++ch) {
      SCOPED_TRACE(std::string(v.what) + " CH" + std::to_string(ch));
      ASSERT_EQ((app.*v.set)(10, ch, v.base + ch), 1);
      // The module is asked before the library reads back, so matching mistakes in Set and Get
      // cannot cancel out.
      EXPECT_EQ(v.held(M(10).channels[ch]), v.base + ch);
      // -1 is no value a channel is given here, so a Get that reports success without storing
      // anything fails the comparison.
      int got = -1;
      ASSERT_EQ((app.*v.get)(10, ch, &got), 1);
      EXPECT_EQ(got, v.base + ch);
    }
  }
  EXPECT_EQ(M(3).channels, Module({.id = 3}).State().channels) << "module 3 was not addressed";
}

TEST_F(LibraryAgainstSimTest, AllChannelCommandsAndTheStatusByte) {
  int status = -1;
  ASSERT_EQ(app.KQ_MVD_Light_Set_AllIntensity(10, 10, 20, 30, 40), 1);
  ASSERT_EQ(app.KQ_MVD_Light_Set_AllCurrentOut(10, 1500, 4000, 8000, 100), 1);
  const int currents[] = {1500, 4000, 8000, 100};
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(M(10).channels[ch].intensity, 10 * (ch + 1));
    EXPECT_EQ(M(10).channels[ch].current, currents[ch]);
  }
  ASSERT_EQ(app.KQ_MVD_Light_SetChStsOnOff(10, 1, 1), 1);
  ASSERT_EQ(app.KQ_MVD_Light_SetChStsOnOff(10, 3, 1), 1);
  ASSERT_EQ(app.KQ_MVD_Light_SetChStsOnOff(10, 3, 2), 1);  // strobe: status stays
  ASSERT_EQ(app.KQ_MVD_Light_Get_AllChStsOnOff(10, &status), 1);
  // Channels 1 and 3 are on: 0x02 | 0x08 = 0x0A. The strobe on channel 3 shows up in strobePulses
  // instead.
  EXPECT_EQ(status, 0x0A);
  EXPECT_EQ(M(10).strobePulses[3], 1u);
  ASSERT_EQ(app.KQ_MVD_Light_Set_AllChStsOnOff(10, 1), 1);
  ASSERT_EQ(app.KQ_MVD_Light_Get_AllChStsOnOff(10, &status), 1);
  EXPECT_EQ(status, 0x0F);
  ASSERT_EQ(app.KQ_MVD_Light_Set_Intensity_ChanelSts(10, 5, 100, 99, 98, 97), 1);
  ASSERT_EQ(app.KQ_MVD_Light_Get_AllChStsOnOff(10, &status), 1);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(M(10).channels[3].intensity, 97);
  // 0x30 sets bits above the four channel bits 0 to 3; the module keeps the byte as sent.
  ASSERT_EQ(app.KQ_MVD_Light_Set_CurrentOut_ChanelSts(10, 0x30, 1, 2, 3, 4), 1);
  EXPECT_EQ(M(10).status, 0x30);
  EXPECT_EQ(M(10).channels[2].current, 3);
  ASSERT_EQ(app.KQ_MVD_Light_SelChn(10, 2), 1);
  EXPECT_EQ(M(10).selectedChannel, 2);
}

TEST_F(LibraryAgainstSimTest, ModuleSettingsAndInformation) {
  int mode = -1, code = -1;
  ASSERT_EQ(app.KQ_MVD_Light_Set_CommMod(10, 1), 1);
  ASSERT_EQ(app.KQ_MVD_Light_Get_CommMod(10, &mode), 1);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(app.KQ_MVD_Light_Get_Baudrate(10, &code), 1);
  EXPECT_EQ(code, 1);

  ASSERT_TRUE(line->Update(10, [](ModuleState& s) {
    // The extremes check for unsigned reading: year byte 0xFF must give 2000 + 255 = 2255, where a
    // signed byte would give 1999, and batch 65535 would turn into -1 as a signed 16-bit value.
    s.identity = {.boardNumber = 4321,
                  .boardVersion = 3,
                  .boardRevision = 7,
                  .yearSince2000 = 0xFF,
                  .month = 12,
                  .day = 31,
                  .batchNumber = 65535,
                  .softVersion = 2,
                  .softRevision = 0x5B,
                  .pldVersion = 0};
  }));
  int board = 0, year = 0, batch = 0;
  // pld starts at 0xEE because the expected version is 0, which a variable left untouched at 0
  // would match by accident.
  unsigned char ver = 0, rev = 0, month = 0, day = 0, pld = 0xEE;
  ASSERT_EQ(app.KQ_MVD_Light_Get_ManuInfo(10, &board, &ver, &rev, &year, &month, &day, &batch), 1);
  EXPECT_EQ(board, 4321);
  EXPECT_EQ(ver, 3);
  EXPECT_EQ(rev, 7);
  EXPECT_EQ(year, 2255);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  EXPECT_EQ(batch, 65535);
  ASSERT_EQ(app.KQ_MVD_Light_Get_CurrentVer(10, &ver, &rev, &pld), 1);
  EXPECT_EQ(ver, 2);
  EXPECT_EQ(rev, 0x5B);
  EXPECT_EQ(pld, 0);
}

TEST_F(LibraryAgainstSimTest, ScansFindEveryModuleInOrder) {
  int first = 0;
  ASSERT_EQ(app.KQ_MVD_Light_Get_SlaveIP(&first), 1);
  EXPECT_EQ(first, 3);
  int ids[kLastModuleId] = {}, count = -1;
  ASSERT_EQ(app.KQ_MVD_Light_Get_AllSlaveIP(ids, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 10);
}

TEST_F(LibraryAgainstSimTest, ChangedIdIsTheOneThatAnswers) {
  ASSERT_EQ(app.KQ_MVD_Light_Set_SlaveIP(10, 12), 1);
  // The library's current module follows the change, so KQ_MVD_Slave_ConnectSts, which takes no
  // ID, reaches module 12 below.
  EXPECT_EQ(app.m_nDesID, 12);
  EXPECT_TRUE(line->Module(12));
  EXPECT_FALSE(line->Module(10));
  EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 1);
  ASSERT_EQ(app.KQ_MVD_Light_Set_Intensity(12, 0, 33), 1);
  EXPECT_EQ(M(12).channels[0].intensity, 33);
  EXPECT_EQ(app.KQ_MVD_Light_Set_Intensity(10, 0, 44), 0) << "nobody answers to 10 now";
}

// After a speed change the host hears the module only once it reopens the
// port at the new speed; the other module stays at the old one.
TEST_F(LibraryAgainstSimTest, ChangedLineSpeedNeedsTheHostToFollow) {
  ASSERT_EQ(app.KQ_MVD_Light_Set_Baudrate(10, 3), 1);
  // The library records the new speed at once, but the open port keeps the old one until
  // KQ_MVD_ComPort_Connect.
  EXPECT_EQ(app.m_nBaudrate, 115200);
  EXPECT_EQ(M(10).baudCode, 3);
  EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 0) << "the port is still at 9600";
  ASSERT_EQ(app.KQ_MVD_ComPort_Connect(), 1);
  EXPECT_EQ(line->HostSpeed(), 115200);
  EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 1);
  int code = -1;
  ASSERT_EQ(app.KQ_MVD_Light_Get_Baudrate(10, &code), 1);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(app.KQ_MVD_Light_Set_Intensity(3, 0, 1), 0) << "module 3 listens at 9600";
}

// The initialise command goes to its ID argument; the defaults that follow go
// to the current module.
TEST_F(LibraryAgainstSimTest, SlaveInitRestoresOneModuleAndSendsDefaultsToTheCurrent) {
  for (int id : {3, 10})
    ASSERT_TRUE(line->Update(id, [](ModuleState& s) {
      // Each of the five values checked on module 10 below is preset to something other than its
      // default, so a default that was not sent leaves a visible 99, 1, 3 or 999.
      for (ChannelState& c : s.channels) c = {99, 1, 3, 999, 999, 1000};
      s.status = 0x0F;
    }));
  // Makes 10 the current module while 3 is the one initialised; with one ID for both, the two
  // targets could not be told apart.
  app.KQ_MVD_Light_Slave_Connect(10);
  ASSERT_EQ(app.KQ_MVD_Light_Slave_Init(3), 1);
  EXPECT_EQ(M(3).channels, Module({.id = 3}).State().channels) << "factory settings";
  for (const ChannelState& c : M(10).channels) {
    EXPECT_EQ(c.intensity, 50);
    EXPECT_EQ(c.switchState, 0);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.triggerDelay, 10);
    EXPECT_EQ(c.strobeDuration, 10);
    EXPECT_EQ(c.current, 1000) << "not among the defaults";
  }
  EXPECT_EQ(M(10).status, 0);
}

TEST_F(LibraryAgainstSimTest, ParameterFileHoldsWhatTheModuleHas) {
  ASSERT_TRUE(line->Update(10, [](ModuleState& s) {
    s.channels[2] = {.intensity = 200, .mode = 4, .triggerDelay = 2000, .strobeDuration = 20480};
  }));
  const std::string file = dir.Path("Option.ini");
  ASSERT_EQ(app.KQ_MVD_SaveLightParam(10, file.c_str()), 1);
  const std::string text = TempDir::Read(file);
  // The keys must match the file's own spelling, CH2Intesity included.
  for (const char* line : {"[SlaveIP=10]", "COM=3", "Baudrate=9600", "CH2Intesity=200",
                           "CH2TriggerDelay=2000", "CH2StrobeDuration=20480", "CH2CHMode=4"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

  // A second object has not been told the port, so the port number 3 has to come from the file.
  CCorvaneApp other;
  ASSERT_EQ(other.KQ_MVD_LoadLightParam(10, file.c_str()), 1);
  EXPECT_EQ(other.m_nPortNum, 3);
  EXPECT_EQ(other.m_nBaudrate, 9600);
  EXPECT_EQ(other.m_nDesID, 10);
}

// Settings stored in flash survive a restart of the simulator; the rest does not.
TEST_F(LibraryAgainstSimTest, FlashSurvivesARestart) {
  ASSERT_EQ(app.KQ_MVD_Light_Set_Intensity(10, 1, 123), 1);
  ASSERT_EQ(app.KQ_MVD_Light_Set_TriggerDelay(10, 1, 4567), 1);
  ASSERT_EQ(app.KQ_MVD_Light_SaveParamToFlash(10), 1);
  ASSERT_EQ(app.KQ_MVD_Light_Set_Intensity(10, 1, 7), 1);  // not saved
  ASSERT_EQ(app.KQ_MVD_Light_Set_Intensity(3, 1, 8), 1);   // module 3 never saved

  line->Stop();
  StartLine();
  // The library's open port belonged to the terminal that went away with Stop, so it has to be
  // opened again on the new one.
  ASSERT_EQ(app.KQ_MVD_ComPort_Connect(), 1);
  int value = -1;
  ASSERT_EQ(app.KQ_MVD_Light_Get_Intensity(10, 1, &value), 1);
  EXPECT_EQ(value, 123);
  ASSERT_EQ(app.KQ_MVD_Light_Get_TriggerDelay(10, 1, &value), 1);
  EXPECT_EQ(value, 4567);
  ASSERT_EQ(app.KQ_MVD_Light_Get_Intensity(3, 1, &value), 1);
  // Without a save, module 3 is back at the factory's 0, not the 8 it was set to.
  EXPECT_EQ(value, 0);
}

// The simulator's faults reach the library as the failures they stand for.
TEST_F(LibraryAgainstSimTest, FaultsFailTheCommandsTheyShould) {
  struct Case {
    const char* what;
    Faults faults;
    int result;
  };
  const Case cases[] = {
      {"no fault", {}, 1},
      {"stray bytes before the reply are skipped", {.noise = 1}, 1},
      {"latency within the read's patience", {.latency = 300ms}, 1},
      {"corrupt checksum", {.corrupt = 1}, 0},
      {"another module's ID", {.wrongId = 1}, 0},
      {"short reply", {.shortReply = 1}, 0},
      {"no reply", {.drop = 1}, 0},
  };
  for (const Case& c : cases) {
    line->SetFaults(c.faults);
    int value = -1;
    EXPECT_EQ(app.KQ_MVD_Light_Get_Intensity(10, 0, &value), c.result) << c.what;
    // A good read stores 0, the factory intensity; a failed one must leave the caller's -1 alone.
    EXPECT_EQ(value, c.result ? 0 : -1) << c.what;
  }
  line->SetFaults({});
  // Shows that the failed reads left nothing behind on the port that spoils the next exchange.
  EXPECT_EQ(app.KQ_MVD_Slave_ConnectSts(), 1);
}

}  // namespace
}  // namespace corvane::sim::test
