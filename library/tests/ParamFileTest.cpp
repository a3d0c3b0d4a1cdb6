// Saving a module's settings to the parameter file and loading the
// connection settings back, with a scripted module on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CorvaneApp.h"
#include "corvane/line.h"
#include "Frame.h"
#include "ProfileFile.h"
#include "PtyPeer.h"
#include "TempDir.h"

using namespace corvane::test;
using corvane::BuildFrame;
using corvane::Frame;

namespace {

// The module's settings: distinct per channel, 16-bit ones above 255.
int SettingOf(uint8_t reg, int channel) {
  switch (reg) {
    case corvane::REG_INTENSITY: return 50 + channel;
    case corvane::REG_TRIGGER_DELAY: return 1000 + channel;
    case corvane::REG_STROBE_DURATION: return 2000 + channel;
    case corvane::REG_CH_MODE: return channel;
    default: return -1;
  }
}

Bytes BytesOf(const Frame& f) { return Bytes(f.bytes, f.bytes + f.size); }

// Answers the register reads that a save sends: '$' N ID 'R' register channel ...
// with the settings raised by offset.
Script AnswerReadRaised(const Bytes& request, int offset) {
  if (request.size() < 6 || request[3] != corvane::FC_READ) return {};
  int id = request[2], reg = request[4], channel = request[5];
  int value = SettingOf(static_cast<uint8_t>(reg), channel) + offset;
  bool word = reg == corvane::REG_TRIGGER_DELAY || reg == corvane::REG_STROBE_DURATION;
  Frame reply = word ? BuildFrame(id, static_cast<uint8_t>(reg), {channel, value >> 8, value & 0xFF})
                     : BuildFrame(id, static_cast<uint8_t>(reg), {channel, value});
  return {{0, BytesOf(reply)}};
}
Script AnswerRead(const Bytes& request) { return AnswerReadRaised(request, 0); }

const char* const kSavedModule10 =
    "[SlaveIP=10]\n"
    "COM=3\nBaudrate=9600\nDesID=10\n"
    "CH0Intesity=50\nCH0TriggerDelay=1000\nCH0StrobeDuration=2000\nCH0CHMode=0\n"
    "CH1Intesity=51\nCH1TriggerDelay=1001\nCH1StrobeDuration=2001\nCH1CHMode=1\n"
    "CH2Intesity=52\nCH2TriggerDelay=1002\nCH2StrobeDuration=2002\nCH2CHMode=2\n"
    "CH3Intesity=53\nCH3TriggerDelay=1003\nCH3StrobeDuration=2003\nCH3CHMode=3\n";

class ParamFile : public ::testing::Test {
 protected:
  void OpenPort() {
    ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
  }
  std::string Read() const { return TempDir::Read(file); }

  TempDir dir;
  std::string file = dir.Path("Option.ini");
  PtyPeer peer;  // port 3
  CCorvaneApp app;
};

TEST_F(ParamFile, SaveReadsEverythingBeforeWritingOnce) {
  OpenPort();
  // What the file holds when each request arrives: nothing yet.
  std::vector<std::string> fileAtRequest;
  peer.SetResponder([&](const Bytes& request) {
    fileAtRequest.push_back(Read());
    return AnswerRead(request);
  });
  app.m_nDesID = 3;

  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, file.c_str()), 1);
  EXPECT_EQ(Read(), kSavedModule10);
  EXPECT_EQ(app.m_nDesID, 10);

  std::vector<Bytes> frames = peer.Frames();
  ASSERT_EQ(frames.size(), 16u);
  const uint8_t order[] = {corvane::REG_INTENSITY, corvane::REG_TRIGGER_DELAY,
                           corvane::REG_STROBE_DURATION, corvane::REG_CH_MODE};
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i][2], 10);  // module 10
    EXPECT_EQ(frames[i][4], order[i % 4]);
    EXPECT_EQ(frames[i][5], i / 4);  // channel
    EXPECT_EQ(fileAtRequest[i], "");
  }
}

TEST_F(ParamFile, SaveThenLoadRestoresTheConnection) {
  app.m_nBaudrate = 38400;
  OpenPort();
  peer.SetResponder(AnswerRead);
  ASSERT_EQ(app.KQ_MVD_SaveLightParam(10, file.c_str()), 1);

  CCorvaneApp loaded;
  EXPECT_EQ(loaded.KQ_MVD_LoadLightParam(10, file.c_str()), 1);
  EXPECT_EQ(loaded.m_nPortNum, 3);
  EXPECT_EQ(loaded.m_nBaudrate, 38400);
  EXPECT_EQ(loaded.m_nDesID, 10);
  ASSERT_EQ(loaded.m_arrSlaveParam.size(), 1u);
  EXPECT_EQ(loaded.m_arrSlaveParam[0].nSlaveIP, 10);
  EXPECT_FALSE(loaded.IsPortOpen());  // loading opens nothing
}

// The file as a Windows tool leaves it: CR LF lines, and the values that end
// in CR LF followed by an empty line.
const std::string kWindowsHead =
    "[SlaveIP=3]\r\nCOM=3\r\nBaudrate=9600\r\nDesID=3\r\n\r\nCH0Intesity=9\r\nCH0CHMode=1\r\n\r\n"
    "; kept by hand\r\n";
const std::string kWindowsModule10 =
    "[SlaveIP=10]\r\nCOM=1\r\nBaudrate=2400\r\nDesID=10\r\n\r\nCH0Intesity=7\r\nCH0CHMode=4\r\n\r\n";
const std::string kWindowsTail = "[SlaveIP=31]\r\nCOM=5\r\nDesID=31\r\n\r\n";

TEST_F(ParamFile, SaveChangesOnlyItsOwnSection) {
  dir.Write("Option.ini", kWindowsHead + kWindowsModule10 + kWindowsTail);
  OpenPort();
  peer.SetResponder(AnswerRead);
  ASSERT_EQ(app.KQ_MVD_SaveLightParam(10, file.c_str()), 1);

  std::string after = Read();
  ASSERT_TRUE(after.starts_with(kWindowsHead)) << after;
  ASSERT_TRUE(after.ends_with(kWindowsTail)) << after;
  std::string section = after.substr(kWindowsHead.size(),
                                     after.size() - kWindowsHead.size() - kWindowsTail.size());
  EXPECT_EQ(section,
            "[SlaveIP=10]\r\nCOM=3\r\nBaudrate=9600\r\nDesID=10\r\n\r\nCH0Intesity=50\r\n"
            "CH0CHMode=0\r\n"
            "CH0TriggerDelay=1000\r\nCH0StrobeDuration=2000\r\n"
            "CH1Intesity=51\r\nCH1TriggerDelay=1001\r\nCH1StrobeDuration=2001\r\nCH1CHMode=1\r\n"
            "CH2Intesity=52\r\nCH2TriggerDelay=1002\r\nCH2StrobeDuration=2002\r\nCH2CHMode=2\r\n"
            "CH3Intesity=53\r\nCH3TriggerDelay=1003\r\nCH3StrobeDuration=2003\r\nCH3CHMode=3\r\n"
            "\r\n");
}

TEST_F(ParamFile, ModuleAbove255) {
  OpenPort();
  peer.SetResponder(AnswerRead);
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(300, file.c_str()), 1);
  EXPECT_EQ(app.m_nDesID, 44);
  // The reads refuse ID 300 without sending, so only the connection is saved.
  EXPECT_EQ(Read(), "[SlaveIP=300]\nCOM=3\nBaudrate=9600\nDesID=44\n");
  EXPECT_TRUE(peer.Frames().empty());

  CCorvaneApp loaded;
  loaded.KQ_MVD_LoadLightParam(300, file.c_str());
  EXPECT_EQ(loaded.m_nDesID, 44);
  EXPECT_EQ(loaded.m_nPortNum, 3);
}

TEST_F(ParamFile, LoadCases) {
  struct Row {
    const char* what;
    std::optional<std::string> content;  // nullopt: no file
    int id;
    int port, baud, desId;
  } rows[] = {
      {"no file", std::nullopt, 5, 1, 9600, 5},
      {"no section for the module", "[SlaveIP=50]\nCOM=4\nBaudrate=2400\nDesID=50\n", 5, 1, 9600, 5},
      {"keys missing", "[SlaveIP=5]\nCOM=4\n", 5, 4, 9600, 5},
      {"all keys", "[SlaveIP=5]\nCOM=12\nBaudrate=115200\nDesID=6\n", 5, 12, 115200, 6},
      {"DesID above 255 keeps its low 8 bits", "[SlaveIP=10]\nDesID=300\n", 10, 1, 9600, 44},
      {"default ID above 255 likewise", "", 266, 1, 9600, 10},
      {"negative ID", "[SlaveIP=-1]\nCOM=2\n", -1, 2, 9600, 255},
      {"port taken as written", "[SlaveIP=5]\nCOM=-2\n", 5, -2, 9600, 5},
      {"Windows CR LF file", kWindowsHead + kWindowsModule10, 10, 1, 2400, 10},
      {"not INI", "\x01\x02 binary \xff\n no sections here", 5, 1, 9600, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ::unlink(file.c_str());
    if (r.content) dir.Write("Option.ini", *r.content);
    CCorvaneApp loaded;
    loaded.m_nPortNum = 7;  // what loading must replace
    loaded.m_nBaudrate = 57600;
    loaded.m_nDesID = 99;
    EXPECT_EQ(loaded.KQ_MVD_LoadLightParam(r.id, file.c_str()), 1);
    EXPECT_EQ(loaded.m_nPortNum, r.port);
    EXPECT_EQ(loaded.m_nBaudrate, r.baud);
    EXPECT_EQ(loaded.m_nDesID, r.desId);
    ASSERT_EQ(loaded.m_arrSlaveParam.size(), 1u);
    EXPECT_EQ(loaded.m_arrSlaveParam[0].nSlaveIP, r.id);
  }
}

TEST_F(ParamFile, TableHoldsOneRecordPerModuleInFirstLoadOrder) {
  for (int id : {10, 3, 10, 300, 3}) app.KQ_MVD_LoadLightParam(id, file.c_str());
  ASSERT_EQ(app.m_arrSlaveParam.size(), 3u);
  EXPECT_EQ(app.m_arrSlaveParam[0].nSlaveIP, 10);
  EXPECT_EQ(app.m_arrSlaveParam[1].nSlaveIP, 3);
  EXPECT_EQ(app.m_arrSlaveParam[2].nSlaveIP, 300);
  // Finding fills the whole record; an unknown ID leaves it as it was.
  app.m_arrSlaveParam[1].nReserved7 = 77;
  Tag_SlaveIPParam found;
  found.nSlaveIP = 3;
  app.FindSlaveParam(found);
  EXPECT_EQ(found.nReserved7, 77);
  Tag_SlaveIPParam unknown;
  unknown.nSlaveIP = 4;
  unknown.nReserved1 = 5;
  app.FindSlaveParam(unknown);
  EXPECT_EQ(unknown.nReserved1, 5);
  EXPECT_EQ(unknown.nReserved7, 0);
}

// A read that fails writes nothing: a new file shows the gap, an existing
// one keeps the last real value.
TEST_F(ParamFile, FailedReadsWriteNothing) {
  app.m_nPortNum = 4;  // no port open: every read fails at once
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, file.c_str()), 1);
  EXPECT_EQ(Read(), "[SlaveIP=10]\nCOM=4\nBaudrate=9600\nDesID=10\n");

  dir.Write("Option.ini", "[SlaveIP=10]\nCOM=1\nCH2CHMode=4\nCH2Intesity=200\n");
  OpenPort();
  int request = 0;
  peer.SetResponder([&](const Bytes& r) {
    Script answer = AnswerRead(r);
    if (++request == 12) answer[0].bytes[6] ^= 0xFF;  // CH2 mode: checksum broken
    return answer;
  });
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, file.c_str()), 1);
  std::string after = Read();
  EXPECT_NE(after.find("\nCH2CHMode=4\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nCH2Intesity=52\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nCH3CHMode=3\n"), std::string::npos) << after;
}

TEST_F(ParamFile, NoFileNameChangesNothing) {
  app.m_nDesID = 7;
  EXPECT_EQ(app.KQ_MVD_LoadLightParam(10, nullptr), 1);
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, nullptr), 1);
  EXPECT_EQ(app.m_nDesID, 7);
  EXPECT_EQ(app.m_nPortNum, 1);
  EXPECT_TRUE(app.m_arrSlaveParam.empty());
  EXPECT_TRUE(dir.Names().empty());
}

// The module's answers are of no use when they cannot be kept: the caller
// learns it, and the module still becomes the current one.
TEST_F(ParamFile, UnwritableFileReturnsZero) {
  std::string nowhere = dir.Path("missing/Option.ini");
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, nowhere.c_str()), 0);
  EXPECT_EQ(app.m_nDesID, 10);
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(12, dir.path().c_str()), 0);  // a folder
  EXPECT_EQ(app.m_nDesID, 12);
  EXPECT_TRUE(dir.Names().empty());

  // A sparse 4 GiB file is no parameter file: it loads as the defaults and
  // is not replaced.
  std::string huge = dir.Write("Option.ini", "[SlaveIP=10]\nCOM=5\n");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{4} << 30), 0);
  app.m_nPortNum = 6;
  ASSERT_EQ(app.KQ_MVD_LoadLightParam(10, huge.c_str()), 1);
  EXPECT_EQ(app.m_nPortNum, 1);
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, huge.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(huge.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{4} << 30);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Option.ini"});
  ::unlink(huge.c_str());

  // Another user's link in a sticky folder, planted where the file goes.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  std::string shared = dir.Path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::string link = shared + "/Option.ini", target = dir.Path("target.ini");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 12345, 12345), 0);
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, link.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ParamFile, RelativeNameIsInTheWorkingDirectory) {
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(app.KQ_MVD_SaveLightParam(10, "Option.ini"), 1);
  ASSERT_EQ(::chdir(cwd), 0);
  std::free(cwd);
  EXPECT_EQ(corvane::profile::GetProfileInt(file, "SlaveIP=10", "DesID", 0), 10);
}

// The process dies while the save waits for a read: the file is as it was.
TEST_F(ParamFile, SaveKilledWhileReadingLeavesTheFileAsItWas) {
  const std::string before = kWindowsHead + kWindowsModule10 + kWindowsTail;
  dir.Write("Option.ini", before);
  std::atomic<int> answered{0};
  peer.SetResponder([&](const Bytes& r) {
    return ++answered <= 5 ? AnswerRead(r) : Script{};  // then silence
  });

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CCorvaneApp saver;
    if (saver.KQ_MVD_Light_Set_PortNum_Config(3) != 1) ::_exit(2);
    saver.KQ_MVD_SaveLightParam(10, file.c_str());
    ::_exit(0);
  }
  bool waiting = peer.WaitForFrames(6, 5000);  // the sixth read gets no answer
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Read(), before);
}

std::vector<std::string> Temporaries(const TempDir& dir) {
  std::vector<std::string> names = dir.Names();
  std::erase(names, "Option.ini");
  return names;
}

// Saves in a loop, killed at random moments, reading or writing: each time
// the file holds the old settings or one save's new ones, never a mix, and
// no temporary piles up.
TEST_F(ParamFile, SaveKilledAtRandomMomentsIsAllOrNothing) {
  // Each save gets the settings of its generation, which begins with its
  // first read; the generations alternate between two sets.
  std::atomic<int> generation{0};
  peer.SetResponder([&](const Bytes& r) {
    if (r.size() >= 6 && r[4] == corvane::REG_INTENSITY && r[5] == 0) ++generation;
    return AnswerReadRaised(r, generation % 2 == 1 ? 100 : 0);
  });
  // A large section elsewhere, so that a kill lands in the write often too.
  const std::string before =
      kWindowsHead + kWindowsModule10 + kWindowsTail + "[Other]\r\nX=" + std::string(256 << 10, 'o') + "\r\n";
  std::string settings[2];
  auto start = std::chrono::steady_clock::now();
  {
    CCorvaneApp saver;
    ASSERT_EQ(saver.KQ_MVD_Light_Set_PortNum_Config(3), 1);
    for (int i = 0; i < 2; ++i) {
      dir.Write("Option.ini", before);
      ASSERT_EQ(saver.KQ_MVD_SaveLightParam(10, file.c_str()), 1);
      settings[generation % 2] = Read();
    }
    saver.KQ_MVD_Light_Disconnect();
  }
  ASSERT_NE(settings[0], settings[1]);
  const auto saveTime = (std::chrono::steady_clock::now() - start) / 2;
  dir.Write("Option.ini", before);

  std::mt19937 random(13);
  int seen[3] = {};  // old, either set
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CCorvaneApp saver;
      if (saver.KQ_MVD_Light_Set_PortNum_Config(3) != 1) ::_exit(2);
      for (;;) saver.KQ_MVD_SaveLightParam(10, file.c_str());
    }
    std::this_thread::sleep_for(
        std::uniform_int_distribution<long long>(0, 3 * saveTime.count())(random) * decltype(saveTime)(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    std::string now = Read();
    int which = now == before ? 0 : now == settings[0] ? 1 : now == settings[1] ? 2 : -1;
    ASSERT_NE(which, -1) << now.substr(0, 1024);
    ++seen[which];
    // Only a writer killed between naming its temporary and the rename
    // leaves one, and the next save removes it.
    EXPECT_LE(Temporaries(dir).size(), 1u);
  }
  EXPECT_GT(seen[1] + seen[2], 0);  // the saves did get through
  OpenPort();
  ASSERT_EQ(app.KQ_MVD_SaveLightParam(10, file.c_str()), 1);
  EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
}

}  // namespace

// ---- The line interface's save and load ----

TEST_F(ParamFile, LineSaveWritesWhatTheExportWritesOrNothing) {
  corvane_line* line = nullptr;
  ASSERT_EQ(corvane_line_open(peer.linkPath().c_str(), 9600, &line), CORVANE_OK);
  peer.SetResponder(AnswerRead);
  char why[128] = "untouched";
  EXPECT_EQ(corvane_save_params(line, 10, 3, 9600, file.c_str(), why, sizeof why), CORVANE_OK);
  EXPECT_EQ(Read(), kSavedModule10);
  EXPECT_STREQ(why, "untouched");

  // One read refused: no file is written, and the read's status comes back.
  ::unlink(file.c_str());
  int request = 0;
  peer.SetResponder([&](const Bytes& r) {
    Script answer = AnswerRead(r);
    if (++request == 12) answer[0].bytes[6] ^= 0xFF;
    return answer;
  });
  EXPECT_EQ(corvane_save_params(line, 10, 3, 9600, file.c_str(), why, sizeof why),
            CORVANE_ERR_BAD_REPLY);
  EXPECT_FALSE(std::filesystem::exists(file));

  peer.SetResponder(AnswerRead);
  EXPECT_EQ(corvane_save_params(line, 10, 3, 9600, dir.path().c_str(), why, sizeof why),
            CORVANE_ERR_FILE);
  EXPECT_STRNE(why, "untouched");
  for (auto [module, port, baud] : {std::tuple{0, 3, 9600}, {10, 0, 9600}, {10, 3, 1200}})
    EXPECT_EQ(corvane_save_params(line, module, port, baud, file.c_str(), nullptr, 0),
              CORVANE_ERR_ARGUMENT);
  corvane_line_close(line);
}

TEST_F(ParamFile, LineLoadReadsAsTheExportAndChecksEachValue) {
  struct Row {
    const char* what;
    std::optional<std::string> content;  // nullopt: no file
    int status;
    int port, baud, id;  // or: what `why` holds
    const char* whyHas = "";
  } rows[] = {
      {"byte-order mark", "\xEF\xBB\xBF[SlaveIP=10]\r\nCOM=4\r\nBaudrate=38400\r\nDesID=7\r\n",
       CORVANE_OK, 4, 38400, 7},
      {"trailing comments", "[SlaveIP=10]\nCOM=4 ; rack\nBaudrate=38400 ; factory\nDesID=7 ; lamp\n",
       CORVANE_OK, 4, 38400, 7},
      {"plus signs", "[SlaveIP=10]\nCOM=+4\nBaudrate=+38400\nDesID=+7\n", CORVANE_OK, 4, 38400, 7},
      {"section twice, the first wins",
       "[SlaveIP=10]\nCOM=3\n[Other]\nCOM=9\n[SlaveIP=10]\nCOM=4\nBaudrate=38400\nDesID=7\n",
       CORVANE_OK, 3, 9600, 10},
      {"names in another case, blanks around",
       "[ slaveip=10 ]\n  com = 4\n BAUDRATE\t= 38400\ndesid=7\n", CORVANE_OK, 4, 38400, 7},
      {"DesID above 255 as the exports keep it", "[SlaveIP=10]\nCOM=3\nDesID=266\n", CORVANE_OK, 3,
       9600, 10},
      {"empty values are missing", "[SlaveIP=10]\nCOM=5\nBaudrate=\nDesID=\n", CORVANE_OK, 5, 9600,
       10},
      {"no file", std::nullopt, CORVANE_ERR_FILE, 0, 0, 0, "No such file"},
      {"no section", "[SlaveIP=3]\nCOM=3\n", CORVANE_ERR_FILE, 0, 0, 0,
       "no section [SlaveIP=10] with COM, Baudrate or DesID"},
      {"no number", "[SlaveIP=10]\nCOM=abc\n", CORVANE_ERR_FILE, 0, 0, 0,
       "COM \"abc\" is no number"},
      {"no module ID", "[SlaveIP=10]\nCOM=3\nDesID=0\n", CORVANE_ERR_FILE, 0, 0, 0,
       "DesID 0 is no module ID (1 to 31)"},
      {"no line speed", "[SlaveIP=10]\nBaudrate=12345\n", CORVANE_ERR_FILE, 0, 0, 0,
       "Baudrate 12345 is no line speed (2400, 9600, 38400 or 115200)"},
      {"no port", "[SlaveIP=10]\nCOM=0\n", CORVANE_ERR_NO_PORT, 0, 0, 0, "COM=0 names no port"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ::unlink(file.c_str());
    if (r.content) dir.Write("Option.ini", *r.content);
    corvane_params loaded{-1, -1, -1};
    char why[128] = "";
    ASSERT_EQ(corvane_load_params(file.c_str(), 10, &loaded, why, sizeof why), r.status) << why;
    if (r.status == CORVANE_OK) {
      EXPECT_EQ(loaded.port_number, r.port);
      EXPECT_EQ(loaded.baud, r.baud);
      EXPECT_EQ(loaded.module, r.id);
      continue;
    }
    EXPECT_EQ(loaded.port_number, -1) << "written on a failure";
    EXPECT_NE(std::string(why).find(r.whyHas), std::string::npos) << why;
  }
  // A folder, and a reason cut to the room given.
  corvane_params loaded{};
  char why[8];
  EXPECT_EQ(corvane_load_params(dir.path().c_str(), 10, &loaded, why, sizeof why), CORVANE_ERR_FILE);
  EXPECT_STREQ(why, "Is a di");
  EXPECT_EQ(corvane_load_params(nullptr, 10, &loaded, why, sizeof why), CORVANE_ERR_ARGUMENT);
  EXPECT_EQ(corvane_load_params(file.c_str(), 32, &loaded, why, sizeof why), CORVANE_ERR_ARGUMENT);
}
