// The INI profile layer on real files: reading, editing in place, atomic replacement.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProfileFile.h"
#include "TempDir.h"

namespace fs = std::filesystem;
namespace profile = corvane::profile;
using corvane::test::TempDir;

namespace {

using namespace std::string_literals;  // "\0" inside the binary rows

struct ReadCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  int expected;  // the default is -77
};

const std::string kLongLine(1 << 20, 'x');

const std::vector<ReadCase> kReadCases = {
    {"LF file", "[SlaveIP=10]\nCOM=3\n", "SlaveIP=10", "COM", 3},
    {"CR LF file", "[SlaveIP=10]\r\nCOM=3\r\nBaudrate=9600\r\n", "SlaveIP=10", "Baudrate", 9600},
    {"names match in any case", "[slaveip=10]\ncom=3\n", "SLAVEIP=10", "Com", 3},
    {"white space around names and values", "  [ SlaveIP=10 ]  \n\t COM \t=  3  \n", "SlaveIP=10",
     "COM", 3},
    {"comment lines are skipped", "[S]\n;COM=4\n  ; COM=5\nCOM=3\n", "S", "COM", 3},
    {"missing section", "[A]\nCOM=3\n", "S", "COM", -77},
    {"missing key", "[S]\nBaudrate=3\n", "S", "COM", -77},
    {"a key of the next section is not ours", "[S]\nA=1\n[T]\nCOM=3\n", "S", "COM", -77},
    {"keys before any section belong to none", "COM=3\n[S]\n", "S", "COM", -77},
    {"first of duplicate sections wins", "[S]\nCOM=1\n[s]\nCOM=2\n", "S", "COM", 1},
    {"first of duplicate keys wins", "[S]\nCOM=1\ncom=2\n", "S", "COM", 1},
    {"SlaveIP=1 is not SlaveIP=10", "[SlaveIP=1]\nCOM=5\n[SlaveIP=10]\nCOM=6\n", "SlaveIP=10",
     "COM", 6},
    {"number followed by text", "[S]\nCOM=12abc\n", "S", "COM", 12},
    {"negative number", "[S]\nCOM=-5\n", "S", "COM", -5},
    {"plus sign", "[S]\nCOM=+7\n", "S", "COM", 7},
    {"no digits reads as 0", "[S]\nCOM=abc\n", "S", "COM", 0},
    {"hex is not read", "[S]\nCOM=0x10\n", "S", "COM", 0},
    {"empty value gives the default", "[S]\nCOM=\n", "S", "COM", -77},
    {"too large saturates", "[S]\nCOM=99999999999999999999\n", "S", "COM", INT_MAX},
    {"too small saturates", "[S]\nCOM=-99999999999999999999\n", "S", "COM", INT_MIN},
    {"equals sign inside the value", "[S]\nCOM=3=4\n", "S", "COM", 3},
    {"value as a Windows tool stores 10 CR LF", "[S]\r\nDesID=10\r\n\r\nCOM=2\r\n", "S", "DesID",
     10},
    {"no trailing newline", "[S]\nCOM=3", "S", "COM", 3},
    {"section line with a trailing comment", "[S] ; module\nCOM=3\n", "S", "COM", 3},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[S]\nCOM=3\n", "S", "COM", 3},
    {"binary bytes around", "\0\xff\x01[junk\n[S]\n\x80\x81\0\nCOM=3\n\xfe"s, "S", "COM", 3},
    {"not INI at all", "hello world\nthis = is not\nini", "S", "COM", -77},
    {"very long line", "[S]\nX=" + kLongLine + "\nCOM=3\n", "S", "COM", 3},
    {"very long line without newline", "[S]\nCOM=4\n" + kLongLine, "S", "COM", 4},
};

TEST(ProfileRead, Cases) {
  TempDir dir;
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    std::string file = dir.Write("read.ini", c.content);
    EXPECT_EQ(profile::GetProfileInt(file, c.section, c.key, -77), c.expected);
  }
}

TEST(ProfileRead, WhatIsNoReadableFileGivesTheDefault) {
  TempDir dir;
  EXPECT_EQ(profile::GetProfileInt(dir.Path("missing.ini"), "S", "COM", 5), 5);
  EXPECT_EQ(profile::GetProfileInt(dir.Path("no/such/dir.ini"), "S", "COM", 5), 5);
  EXPECT_EQ(profile::GetProfileInt("", "S", "COM", 5), 5);
  EXPECT_EQ(profile::GetProfileInt(dir.path(), "S", "COM", 5), 5);  // a directory
  // A FIFO without a writer would block an ordinary open.
  std::string fifo = dir.Path("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(profile::GetProfileInt(fifo, "S", "COM", 5), 5);
}

struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nullopt: no file yet
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

const std::vector<WriteCase> kWriteCases = {
    {"new file", std::nullopt, "SlaveIP=10", "COM", "3", "[SlaveIP=10]\nCOM=3\n"},
    {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
    {"replaced in place, every other byte kept",
     "; top\n[A]\nCOM = 1 ; c\n[S]\n  COM = 3  \nB=2\n", "S", "COM", "15",
     "; top\n[A]\nCOM = 1 ; c\n[S]\n  COM = 15  \nB=2\n"},
    {"replaced under the file's own spelling", "[slaveip=10]\ncom=3\n", "SlaveIP=10", "COM", "4",
     "[slaveip=10]\ncom=4\n"},
    {"empty value replaced", "[S]\nA=\r\nB=1\r\n", "S", "A", "5", "[S]\nA=5\r\nB=1\r\n"},
    {"blank value replaced after the equals sign", "[S]\nA=   \n", "S", "A", "5", "[S]\nA=5   \n"},
    {"missing key after the section's last entry",
     "[S]\nA=1\n\n; about T\n[T]\nB=2\n", "S", "C", "3",
     "[S]\nA=1\nC=3\n\n; about T\n[T]\nB=2\n"},
    {"missing key in a section without keys", "[S]\n\n[T]\n", "S", "C", "3", "[S]\nC=3\n\n[T]\n"},
    {"missing section at the end", "[A]\nx=1\n\n", "S", "k", "v", "[A]\nx=1\n\n[S]\nk=v\n"},
    {"CR LF kept for a new key", "[S]\r\nA=1\r\n[T]\r\n", "S", "B", "2",
     "[S]\r\nA=1\r\nB=2\r\n[T]\r\n"},
    {"CR LF kept for a new section", "[A]\r\nx=1\r\n", "S", "k", "v",
     "[A]\r\nx=1\r\n[S]\r\nk=v\r\n"},
    {"CR LF kept when replacing", "[S]\r\nA=1\r\n", "S", "A", "22", "[S]\r\nA=22\r\n"},
    {"no trailing newline, key added", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
    {"no trailing newline, section added", "[A]\r\nx=1", "S", "k", "v",
     "[A]\r\nx=1\r\n[S]\r\nk=v\r\n"},
    {"no trailing newline, replaced", "[S]\nA=1", "S", "A", "2", "[S]\nA=2"},
    {"section header alone at the end", "[S]", "S", "k", "v", "[S]\nk=v\n"},
    {"trailing CR LF of the value not stored", "[S]\n", "S", "DesID", "10\r\n", "[S]\nDesID=10\n"},
    {"Windows-written value keeps its blank line", "[S]\r\nDesID=10\r\n\r\nX=1\r\n", "S", "DesID",
     "44\r\n", "[S]\r\nDesID=44\r\n\r\nX=1\r\n"},
    {"unparseable and binary lines kept", "\0garbage\xff\n[S]\nnot a key\nA=1\n\x80"s, "S", "A",
     "2", "\0garbage\xff\n[S]\nnot a key\nA=2\n\x80"s},
    {"unparseable last line stays in its section", "[S]\nA=1\njunk\n[T]\n", "S", "B", "2",
     "[S]\nA=1\njunk\nB=2\n[T]\n"},
    {"first of duplicate sections edited", "[S]\nA=1\n[S]\nB=2\n", "S", "B", "3",
     "[S]\nA=1\nB=3\n[S]\nB=2\n"},
    {"first of duplicate keys edited", "[S]\nA=1\nA=2\n", "S", "A", "3", "[S]\nA=3\nA=2\n"},
    {"byte order mark kept", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", "2", "\xEF\xBB\xBF[S]\nA=2\n"},
    {"not INI: appended after it", "hello world", "S", "k", "v", "hello world\n[S]\nk=v\n"},
};

TEST(ProfileWrite, Cases) {
  TempDir dir;
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.what);
    std::string file = dir.Path("write.ini");
    ::unlink(file.c_str());
    if (c.before) dir.Write("write.ini", *c.before);
    EXPECT_TRUE(profile::WriteProfileString(file, c.section, c.key, c.value));
    EXPECT_EQ(TempDir::Read(file), c.after);
    std::string value = c.value;
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    EXPECT_EQ(profile::FindProfileValue(c.after, c.section, c.key), value);  // reads back
  }
}

TEST(ProfileWrite, LongLinesAreKept) {
  TempDir dir;
  std::string before = "[S]\nX=" + kLongLine + "\n[T]\n" + kLongLine;
  std::string file = dir.Write("long.ini", before);
  ASSERT_TRUE(profile::WriteProfileString(file, "T", "k", "1"));
  EXPECT_EQ(TempDir::Read(file), before + "\nk=1\n");
}

TEST(ProfileWrite, UnchangedValueLeavesTheFileAlone) {
  TempDir dir;
  std::string file = dir.Write("same.ini", "[S]\nA=1\n");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(profile::WriteProfileString(file, "s", "a", "1"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
}

TEST(ProfileWrite, PermissionsKeptNewFileFollowsUmask) {
  TempDir dir;
  std::string file = dir.Write("mode.ini", "[S]\nA=1\n");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(profile::WriteProfileString(file, "S", "A", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  mode_t old = ::umask(027);
  std::string fresh = dir.Path("fresh.ini");
  bool written = profile::WriteProfileString(fresh, "S", "A", "1");
  ::umask(old);
  ASSERT_TRUE(written);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProfileWrite, SymlinkIsWrittenThrough) {
  TempDir dir;
  std::string target = dir.Write("real.ini", "[S]\nA=1\n");
  std::string link = dir.Path("link.ini");
  ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);  // relative, as users make them
  ASSERT_TRUE(profile::WriteProfileString(link, "S", "A", "2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TempDir::Read(target), "[S]\nA=2\n");

  // A dangling link creates its target.
  std::string dangling = dir.Path("dangling.ini");
  ASSERT_EQ(::symlink(dir.Path("made.ini").c_str(), dangling.c_str()), 0);
  ASSERT_TRUE(profile::WriteProfileString(dangling, "S", "A", "3"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(TempDir::Read(dir.Path("made.ini")), "[S]\nA=3\n");

  // A loop of links is no file.
  std::string a = dir.Path("a.ini"), b = dir.Path("b.ini");
  ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
  ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
  EXPECT_FALSE(profile::WriteProfileString(a, "S", "A", "1"));
}

TEST(ProfileWrite, NoTemporaryFileLeftBehind) {
  TempDir dir;
  std::string file = dir.Path("p.ini");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(profile::WriteProfileString(file, "S", "A", std::to_string(i)));
  EXPECT_FALSE(profile::WriteProfileString(file, "S", "A", "bad\nvalue"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.ini"});
}

// Nothing the write could not do may cost the file its content.
TEST(ProfileWrite, FailuresLeaveEverythingAsItWas) {
  TempDir dir;
  const std::string content = "[S]\r\nA=1\r\n";
  std::string file = dir.Write("keep.ini", content);

  EXPECT_FALSE(profile::WriteProfileString(file, "S", "A", "1\nB=2"));
  EXPECT_FALSE(profile::WriteProfileString(file, "S", "A\nB", "1"));
  EXPECT_FALSE(profile::WriteProfileString(file, "S]\n[T", "A", "1"));
  EXPECT_FALSE(profile::WriteProfileString(file, "S", "  ", "1"));
  // Keys whose line would read back as another key, a comment or a section.
  for (const char* key : {"A=B", "=A", ";A", " [A", "[A]"})
    EXPECT_FALSE(profile::WriteProfileString(file, "S", key, "1")) << key;
  EXPECT_EQ(TempDir::Read(file), content);

  EXPECT_FALSE(profile::WriteProfileString(dir.path(), "S", "A", "1"));  // a directory
  EXPECT_FALSE(profile::WriteProfileString(dir.Path("none/x.ini"), "S", "A", "1"));
  EXPECT_FALSE(profile::WriteProfileString("", "S", "A", "1"));
  std::string fifo = dir.Path("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(profile::WriteProfileString(fifo, "S", "A", "1"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fifo.ini", "keep.ini"}));

  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_FALSE(profile::WriteProfileString(file, "S", "A", "2"));
  ASSERT_EQ(::chmod(file.c_str(), 0200), 0);  // writable, not readable: cannot be edited
  EXPECT_FALSE(profile::WriteProfileString(file, "S", "A", "2"));
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(TempDir::Read(file), content);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);  // no room for the temporary file
  EXPECT_FALSE(profile::WriteProfileString(file, "S", "A", "2"));
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(TempDir::Read(file), content);
}

// Killed at any moment, a writer leaves the old file or the new one: with a
// large file there is plenty of time to be caught halfway through a write.
TEST(ProfileWrite, KilledWriterNeverLeavesATornFile) {
  TempDir dir;
  const std::string other = "[Other]\nX=" + kLongLine + "\n";
  const std::string versions[] = {other + "[S]\nA=0\n", other + "[S]\nA=1\n"};
  std::string file = dir.Write("torn.ini", versions[0]);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 1;; ++i) profile::WriteProfileString(file, "S", "A", std::to_string(i % 2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    std::string now = TempDir::Read(file);
    EXPECT_TRUE(now == versions[0] || now == versions[1]) << now.size() << " bytes";
  }
}

}  // namespace
