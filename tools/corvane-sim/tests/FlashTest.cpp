// A module's flash file: what REG_SAVE_FLASH stores and what a module starts from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SimTestSupport.h"
#include "TempDir.h"
#include "sim/FlashFile.h"

namespace corvane::sim::test {
namespace {

using corvane::test::TempDir;

// Saves a module's state through the REG_SAVE_FLASH request and checks what a second Module built
// on the same path starts with. Requests go straight to Handle, with no line in between, and a
// false result means no acknowledgement. A missing file, a file with bad values and a folder that
// refuses the write are tried as well, each test in its own TempDir.
const Bytes kSave = FrameBytes(10, FC_WRITE, {REG_SAVE_FLASH});

TEST(FlashTest, AModuleStartsFromWhatItSaved) {
  TempDir dir;
  const std::string path = FlashPath(dir.path(), 10);
  {
    Module m({.id = 10, .flashFile = path});
    // The order matters: the ID write turns module 10 into 12, so the save after it is addressed
    // to 12. Handle takes ID, code and body, hence the cut of four bytes in front and three
    // (checksum, CR, LF) behind.
    for (const Bytes& r :
         {FrameBytes(10, FC_WRITE, {REG_INTENSITY, 2, 200}),
          FrameBytes(10, FC_WRITE, {REG_CURRENT_OUT, 1, 0xDC, 0x05}),
          FrameBytes(10, FC_WRITE, {REG_CH_MODE, 3, 4}),
          FrameBytes(10, FC_WRITE, {REG_COMM_MODE, 1}), FrameBytes(10, FC_SWITCH, {0, 1}),
          FrameBytes(10, FC_WRITE, {REG_BAUDRATE, 3}), FrameBytes(10, FC_WRITE, {REG_SLAVE_IP, 12}),
          FrameBytes(12, FC_WRITE, {REG_SAVE_FLASH})})
      ASSERT_TRUE(m.Handle({r[2], r[3], {r.begin() + 4, r.end() - 3}})) << Hex(r);
    m.State().channels[2].intensity = 1;  // after the save: not kept
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"module-10.flash"}) << "no temporary file left";

  Module restarted({.id = 10, .flashFile = path});
  const ModuleState& s = restarted.State();
  EXPECT_EQ(restarted.FlashProblem(), "");
  // The saved ID wins over the configured 10, though the file is still the one named for 10.
  EXPECT_EQ(s.id, 12);
  EXPECT_EQ(s.baudCode, 3);
  EXPECT_EQ(s.commMode, 1);
  EXPECT_EQ(s.status, 0x01);
  EXPECT_EQ(s.channels[2].intensity, 200);
  EXPECT_EQ(s.channels[1].current, 1500);
  EXPECT_EQ(s.channels[3].mode, 4);
  EXPECT_EQ(s.channels[0].triggerDelay, 10);
}

TEST(FlashTest, WithoutAFileTheModuleStartsFromTheFactory) {
  TempDir dir;
  Module m({.id = 7, .baudCode = 2, .flashFile = FlashPath(dir.path(), 7)});
  EXPECT_EQ(m.State().id, 7);
  EXPECT_EQ(m.State().baudCode, 2);
  EXPECT_EQ(m.State().channels, (Module({.id = 7}).State().channels));
  EXPECT_EQ(m.FlashProblem(), "");
}

// Values that do not fit are left at the factory's and named; the rest is used.
TEST(FlashTest, BadValuesInTheFileAreNamedAndSkipped) {
  TempDir dir;
  const std::string path = dir.Write("module-10.flash",
                                     "# edited by hand\n"
                                     "id = 40\n"
                                     "baud_code=2\r\n"
                                     "ch0.intensity=300\n"
                                     "ch1.intensity=77\n"
                                     "ch2.trigger_delay=12x\n"
                                     "garbage line\n");
  Module m({.id = 10, .flashFile = path});
  EXPECT_EQ(m.State().id, 10);
  EXPECT_EQ(m.State().baudCode, 2);
  EXPECT_EQ(m.State().channels[0].intensity, 0);
  EXPECT_EQ(m.State().channels[1].intensity, 77);
  // 12x is refused as a whole instead of being read as 12, so the factory's 10 stays.
  EXPECT_EQ(m.State().channels[2].triggerDelay, 10);
  // Problems are named as key=value without spaces: the line "id = 40" is reported as id=40.
  for (const char* named : {"id=40", "ch0.intensity=300", "ch2.trigger_delay=12x"})
    EXPECT_NE(m.FlashProblem().find(named), std::string::npos) << m.FlashProblem();
}

// A save that cannot be written is not acknowledged, and an earlier save stays whole.
TEST(FlashTest, AFailedSaveIsNotAcknowledged) {
  TempDir dir;
  Module gone({.id = 10, .flashFile = dir.Path("missing-folder/module-10.flash")});
  EXPECT_FALSE(gone.Handle({10, FC_WRITE, {REG_SAVE_FLASH}}));

  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  const std::string path = FlashPath(dir.path(), 10);
  Module m({.id = 10, .flashFile = path});
  ASSERT_TRUE(m.Handle({10, FC_WRITE, {REG_SAVE_FLASH}}));
  const std::string saved = TempDir::Read(path);
  // Makes the state differ from the saved one, so that a write would show in the file.
  m.State().channels[0].intensity = 99;
  ::chmod(dir.path().c_str(), 0555);
  // Mode 0555 bars creating or renaming entries in the folder but not writing to a file already in
  // it, so a save that overwrote module-10.flash in place would succeed here.
  EXPECT_FALSE(m.Handle({10, FC_WRITE, {REG_SAVE_FLASH}}));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(TempDir::Read(path), saved);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"module-10.flash"});
}

}  // namespace
}  // namespace corvane::sim::test
