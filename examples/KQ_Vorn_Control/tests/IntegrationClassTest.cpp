// The utility class on real files, the real clock and the Qt event queue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "KQIntegrationClass.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as written. A file that cannot be opened reads as empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Calls `produce` until the clock's second did not change across the call,
// so that the text can be compared with a reading of the clock.
std::pair<std::string, std::tm> StableReading(const std::function<std::string()>& produce) {
  // If the clock goes from second 9 to 10 during the call, the text may show either one, so the
  // round is thrown away and repeated. The callable may thus run several times and must bear that.
  for (;;) {
    const std::time_t before = std::time(nullptr);
    std::string text = produce();
    if (std::time(nullptr) != before) continue;
    std::tm local{};
    localtime_r(&before, &local);
    return {text, local};
  }
}

// Results longer than 127 bytes are cut off, so keep expected texts below that.
std::string Printf(const char* format, auto... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Gives each test a fresh folder and removes it with its contents afterwards. A test that writes
// elsewhere has to clean up after itself.
class IntegrationClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp fills in the X characters in place.
    char pattern[] = "/tmp/kqvorn-util-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  KQIntegrationClass util;
  fs::path dir;
};

TEST_F(IntegrationClassTest, ModulePathIsTheRunningProgramAndItsFolder) {
  const ModulePathInfo info = util.GetModulePath();
  // /proc/self/exe is a link; canonical() resolves it, so the comparison is with the real file's
  // path.
  EXPECT_EQ(info.strFullPath, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(info.strDir, fs::path(info.strFullPath).parent_path().string());
  // Ties the test to the name of the test program: renaming that target breaks this line.
  EXPECT_EQ(info.strDir + "/kq_vorn_control_tests", info.strFullPath);
  const ModulePathInfo copy = info;  // a value: copied member by member
  EXPECT_EQ(copy.strDir, info.strDir);
}

TEST_F(IntegrationClassTest, FileAndDirectoryTestsSearchLikeTheWindowsSearch) {
  std::ofstream(dir / "log.txt") << "x";
  std::ofstream(dir / "[1].txt") << "x";
  std::ofstream(dir / ".hidden") << "x";
  fs::create_directory(dir / "data");
  const std::string d = dir.string();
  struct Case {
    std::string path;
    bool file;  // IsFileExist
    bool dir;   // IsDirExist
  };
  // IsFileExist is true for folders too, whereas IsDirExist needs a folder: "data" gives true for
  // both, "log.txt" for the first alone. Read as a character set, "[1].txt" would look for
  // "1.txt", which does not exist, so its true result shows that the brackets are taken literally.
  // A missing parent, a file used as a folder and an empty path all give false.
  const Case cases[] = {
      {d + "/log.txt", true, false},
      {d + "/*.txt", true, false},
      {d + "/lo?.txt", true, false},
      {d + "/[1].txt", true, false},  // brackets are plain characters
      {d + "/1.txt", false, false},
      {d + "/*.hidden", true, false},  // names beginning with "." are found
      {d + "/data", true, true},
      {d + "/dat*", true, true},
      {d + "/missing", false, false},
      {d + "/missing/*", false, false},
      {d + "/log.txt/x", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util.IsFileExist(c.path), c.file) << c.path;
    EXPECT_EQ(util.IsDirExist(c.path), c.dir) << c.path;
  }
}

TEST_F(IntegrationClassTest, CreateDirMakesOneFolderAndFailsOnAnExistingOrParentless) {
  EXPECT_TRUE(util.CreateDir((dir / "new").string()));
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  EXPECT_FALSE(util.CreateDir((dir / "new").string()));
  // The parent "a" is missing, so the call must fail, and it must not leave "a" behind.
  EXPECT_FALSE(util.CreateDir((dir / "a" / "b").string()));
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST_F(IntegrationClassTest, DateAndTimeTextsShowTheLocalTime) {
  auto [date, d] = StableReading([&] { return util.GetDateString(); });
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  EXPECT_EQ(date, Printf("%04d%02d%02d", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday));
  EXPECT_EQ(date.size(), 8u);

  auto [time, t] = StableReading([&] { return util.GetTimeString(); });
  EXPECT_EQ(time, Printf("%2d/%2d/%2d", t.tm_hour, t.tm_min, t.tm_sec));
  // Space-padded to two places: " 6/ 5/ 9" at 6:05:09.
  ASSERT_EQ(time.size(), 8u) << time;
  EXPECT_EQ(time[2], '/');
  EXPECT_EQ(time[5], '/');

  auto [sys, s] = StableReading([&] { return util.GetSysTimeString(); });
  // The date fields are padded with zeros but the time fields with spaces, so the two halves need
  // different formats.
  EXPECT_EQ(sys, Printf("系统时间:%d年%02d月%02d日%2d:%2d:%2d", s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour,
                        s.tm_min, s.tm_sec));
}

TEST_F(IntegrationClassTest, RunTimeSplitsTheElapsedSecondsIntoHoursMinutesSeconds) {
  struct Case {
    std::time_t ago;
    const char* text;
  };
  // 3723 is 3600 + 2 * 60 + 3, giving 1, 2 and 3. Hours do not roll over into days: 360000 seconds
  // show as 100 hours.
  const Case cases[] = {
      {3723, "程序运行时间:1时2分3秒"},
      {0, "程序运行时间:0时0分0秒"},
      {59, "程序运行时间:0时0分59秒"},
      {100 * 3600, "程序运行时间:100时0分0秒"},
  };
  for (const Case& c : cases) {
    // The start time is computed inside the callable, so both clock readings fall in the same
    // second. Otherwise the row for 0 could show 1 second.
    const std::string text = StableReading([&] { return util.GetRunTimeString(util.GetCurTime() - c.ago); }).first;
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(IntegrationClassTest, ElapsedMillisecondsBetweenCounterReadings) {
  struct Case {
    int64_t start, end;
    double ms;
  };
  // Readings are in nanoseconds: 1,500,000 gives 1.5 ms. An end before its start gives 0 and not a
  // negative time, while a negative start is an ordinary value: from -1,000,000 to 1,000,000 is 2
  // ms.
  const Case cases[] = {
      {5, 5, 0.0},                // equal readings
      {2'000'000, 1'000'000, 0.0},  // end before start
      {0, 1'500'000, 1.5},
      {-1'000'000, 1'000'000, 2.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(util.GetElapsedMs(&c.start, &c.end), c.ms) << c.start << " " << c.end;

  // The counter is the monotonic clock: a real 20 ms wait measures at least that.
  const int64_t start = KQIntegrationClass::ReadCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t end = KQIntegrationClass::ReadCounter();
  EXPECT_GE(util.GetElapsedMs(&start, &end), 20.0);
}

TEST_F(IntegrationClassTest, ErrorFileGetsOneLineAppendedPerCall) {
  const fs::path log = dir / "Error.text";
  util.WriteErrorFile(nullptr, log.string(), "first");
  util.WriteErrorFile(nullptr, log.string(), "second");
  // The second call appends after the first, and each line ends in "\r\n".
  EXPECT_EQ(ReadFile(log), "first\r\nsecond\r\n");
  // A file that cannot be opened: nothing happens.
  util.WriteErrorFile(nullptr, (dir / "missing" / "Error.text").string(), "lost");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Counts the events of one custom type it receives.
class Counter : public QObject {
 public:
  // Registered once for the program, so the number does not clash with Qt's own or other
  // registered types.
  static inline const QEvent::Type kType = static_cast<QEvent::Type>(QEvent::registerEventType());
  int seen = 0;
  bool event(QEvent* e) override {
    // Other events go to the base class, which keeps QObject's normal handling.
    if (e->type() != kType) return QObject::event(e);
    ++seen;
    return true;
  }
};

// PumpMessages logs into Error.text beside the test program, outside the temporary folder. The
// test therefore notes whether that file existed and what it held, compares against that, and
// restores it at the end.
TEST_F(IntegrationClassTest, PumpMessagesHandlesWaitingEventsAndStopsAtTheQuitEvent) {
  const fs::path log = fs::path(util.GetModulePath().strDir) / "Error.text";
  const bool logExisted = fs::exists(log);
  const std::string before = logExisted ? ReadFile(log) : "";

  Counter counter;
  // postEvent takes ownership of the event, so it must come from the heap.
  QCoreApplication::postEvent(&counter, new QEvent(Counter::kType));
  QCoreApplication::postEvent(&counter, new QEvent(Counter::kType));
  EXPECT_TRUE(util.PumpMessages());
  EXPECT_EQ(counter.seen, 2);
  EXPECT_EQ(logExisted ? ReadFile(log) : "", before);  // nothing logged

  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
  // The quit event turns the result to false and adds one line to the log; the earlier, ordinary
  // events did neither.
  EXPECT_FALSE(util.PumpMessages());
  EXPECT_EQ(ReadFile(log), before + "ERROR:Motion PeekMessage has been failed!\r\n");
  // The quit event was consumed, not posted again.
  EXPECT_TRUE(util.PumpMessages());

  // The checks above are EXPECT and not ASSERT, so a failed one does not skip this restoring step.
  if (logExisted) {
    std::ofstream(log, std::ios::binary | std::ios::trunc) << before;
  } else {
    fs::remove(log);
  }
}

}  // namespace
