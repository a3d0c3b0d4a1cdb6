// The INI profile layer on real files: reading, editing in place, atomic replacement.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <functional>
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

// One row of the read table. The content is a std::string and not a const char*, because some rows
// hold zero bytes, at which a C string would end.
struct ReadCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  int expected;  // the default is -77
};

// Far longer than any read buffer, well below the largest file read.
const std::string kLongLine(256 << 10, 'x');

// Each row is read with a default of -77, a number none of the texts holds, so a missing key and a
// value read as 0 stay apart: COM=abc expects 0, a missing COM expects -77. The table uses
// kLongLine and must stay below it, since such objects are built in order of definition within one
// source file.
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
  // ASSERT, because without the FIFO the next check would pass for a file that is merely missing.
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

// The rows fix where a new line goes and how it ends. A missing key goes after the last line of
// its section that is neither blank nor a comment: with A=1, an empty line, "; about T" and [T],
// C=3 lands right under A=1. Its line ending is the one the file uses, and a last line without a
// newline gets one first, so a CR LF file ending in a bare x=1 has CR LF put after it before [S]
// and k=v follow.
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
    // The rows share one name, so the file of the previous row is unlinked first; a nullopt row
    // would otherwise edit that file instead of creating one.
    std::string file = dir.Path("write.ini");
    ::unlink(file.c_str());
    if (c.before) dir.Write("write.ini", *c.before);
    EXPECT_TRUE(profile::WriteProfileString(file, c.section, c.key, c.value));
    EXPECT_EQ(TempDir::Read(file), c.after);
    // The stored value lacks its trailing CR and LF: "10\r\n" is written as DesID=10 and must read
    // back as 10.
    std::string value = c.value;
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    EXPECT_EQ(profile::FindProfileValue(c.after, c.section, c.key), value);  // reads back
  }
}

TEST(ProfileWrite, LongLinesAreKept) {
  TempDir dir;
  // [T] ends in a line of 262144 characters with neither an equals sign nor a newline. It counts
  // as a line of the section though it is no key, and has to come through whole.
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
  // A replacement is a second file that exists beside the old one before it takes over the name,
  // so its inode number would differ.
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

  // The umask belongs to the whole process, so it is put back before an ASSERT can leave the test;
  // that is why the result is held in a variable first.
  mode_t old = ::umask(027);
  std::string fresh = dir.Path("fresh.ini");
  bool written = profile::WriteProfileString(fresh, "S", "A", "1");
  ::umask(old);
  ASSERT_TRUE(written);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // 0640 is 0666 less the bits of umask 027.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProfileWrite, SymlinkIsWrittenThrough) {
  TempDir dir;
  std::string target = dir.Write("real.ini", "[S]\nA=1\n");
  std::string link = dir.Path("link.ini");
  // A relative target counts from the link's own folder and not from the working directory, so the
  // writer must resolve it there.
  ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);  // relative, as users make them
  ASSERT_TRUE(profile::WriteProfileString(link, "S", "A", "2"));
  // Renaming a new file onto the link's path would turn the link into a plain file and leave the
  // target with the old text.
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

  // Stored as given, these would add lines of their own: the value a key B=2, the section name a
  // second header [T].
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

  // The skip leaves the test here, so checks that do not depend on permission bits belong above
  // it, and those that root would get past belong below.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  // Replacing a file by renaming needs write permission on the folder only, so the refusal has to
  // come from the file's own mode.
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
  // The two differ in the last digit only, so a file cut short equals neither.
  const std::string versions[] = {other + "[S]\nA=0\n", other + "[S]\nA=1\n"};
  std::string file = dir.Write("torn.ini", versions[0]);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot run on into the rest of the tests. Its
      // values alternate 1, 0, 1, because writing the value that is already there would change
      // nothing.
      for (int i = 1;; ++i) profile::WriteProfileString(file, "S", "A", std::to_string(i % 2));
    }
    // The waits run from 5 to 54 ms in steps of 7, so the kills fall at different points of the
    // child's work.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    std::string now = TempDir::Read(file);
    EXPECT_TRUE(now == versions[0] || now == versions[1]) << now.size() << " bytes";
  }
}

// ---- Hostile folders and files ----

bool IsTemporary(const std::string& name) {
  return name.starts_with(".") && name.find(".tmp-") != std::string::npos;
}

// What the kernel refuses a child, as a system without it would: unnamed
// files (a file system without O_TMPFILE), or naming them (no /proc, no
// privilege to link by descriptor).
enum class Refused { Nothing, UnnamedFiles, Linking };

const char* Named(Refused r) {
  switch (r) {
    case Refused::Nothing: return "unnamed temporaries";
    case Refused::UnnamedFiles: return "no O_TMPFILE";
    case Refused::Linking: return "no linking by descriptor";
  }
  return "";
}

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;  // no filter: those cases are skipped
#endif

// Installs a seccomp filter that makes the chosen system call fail with an error. A filter cannot
// be taken off again, so this belongs in a child process and not in the test process itself. Each
// BPF_JUMP ends in two counts: the instructions to skip when its test holds and when it does not.
// Adding an instruction to a branch therefore means changing them. A call made under an
// architecture other than kArch is allowed at once, as its call numbers stand for other calls.
bool Refuse(Refused what) {
  using F = sock_filter;
  // The flags of openat(dir, name, flags, mode) are its third argument, read
  // as its low word (these machines are little-endian).
  std::vector<F> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
  };
  // A call other than openat skips three instructions to the final ALLOW. For openat the flags are
  // loaded, and a clear bit skips one instruction, past the error. Only a single bit is tested:
  // O_TMPFILE also contains O_DIRECTORY, and JSET matches if any bit does, so testing the whole
  // constant would refuse plain folder opens too.
  if (what == Refused::UnnamedFiles) {
    filter.insert(filter.end(),
                  {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
                   BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
                   BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 020000000, 0, 1),
                   BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP)});
  } else {
    // ENOENT is what linking through a /proc path gives where /proc is not mounted.
    filter.insert(filter.end(), {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
                                 BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT)});
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  struct sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  // The kernel takes a filter from an unprivileged process only after PR_SET_NO_NEW_PRIVS, so the
  // order matters.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs body in a child process with `what` refused; the child's exit status
// (0: passed, -1: it died or outlived two minutes). `alongside` runs in the
// parent once the child exists and before it starts: threads it starts are
// not in the child, so none can hold a lock (the sanitizers' allocator) that
// the child's copy would wait for forever.
int InChild(Refused what, const std::function<int()>& body,
            const std::function<void()>& alongside = {}) {
  int go[2];
  if (::pipe(go) != 0) return -1;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(go[0]);
    ::close(go[1]);
    return -1;
  }
  if (child == 0) {
    ::close(go[1]);
    char byte;
    // With its own copy of the write end closed, the child sees end of file if the parent goes
    // away, and exits with 91 instead of waiting forever.
    if (::read(go[0], &byte, 1) != 1) ::_exit(91);
    // Status 90 keeps a filter that could not be installed apart from a body that failed. _exit
    // leaves out the exit handlers and the buffered output copied from the parent.
    if (what != Refused::Nothing && !Refuse(what)) ::_exit(90);
    ::_exit(body());
  }
  ::close(go[0]);
  if (alongside) alongside();
  const bool started = ::write(go[1], "g", 1) == 1;
  ::close(go[1]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  pid_t ended;
  // waitpid has no timeout of its own, so it is polled every 5 ms until the child ends or the
  // deadline passes.
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Still running at the deadline: the child is killed and reaped, so that it neither goes on
  // writing to a folder that later checks read nor stays as a zombie.
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
  if (!started || ended != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

const std::vector<Refused> kRefusals =
    kArch != 0 ? std::vector<Refused>{Refused::Nothing, Refused::UnnamedFiles, Refused::Linking}
               : std::vector<Refused>{Refused::Nothing};

// Watches the folder for temporaries while another thread or process saves
// a 0600 file: none may ever be open to others, in a window where they could
// open it and read along as the content is written.
TEST(ProfileHostile, TemporaryIsNeverReadableByOthers) {
  TempDir dir;
  // Under 022 a temporary created with the common mode 0666 would end up 0644 and show up here; an
  // inherited umask of 077 would hide it.
  mode_t umask = ::umask(022);
  const std::string other = "[Other]\nX=" + std::string(64 << 10, 's') + "\n";
  std::string file = dir.Write("secret.ini", other + "[S]\nA=0\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // Each value differs from the one before it, also at the start of a later round, where the file
  // holds A=400, so none of the writes is skipped as unchanged. The result doubles as a child's
  // exit status, 0 for success.
  auto save = [&file] {
    for (int i = 1; i <= 400; ++i) {
      if (!profile::WriteProfileString(file, "S", "A", std::to_string(i))) return 1;
    }
    return 0;
  };

  for (Refused refused : kRefusals) {
    SCOPED_TRACE(Named(refused));
    // With either refusal the temporary needs a name while it is filled, so the watcher must get
    // to see it. With nothing refused it may stay unnamed, and no sightings at all are fine.
    const bool named = refused != Refused::Nothing;
    std::atomic<bool> done{false};
    // Plain variables are enough for these two: the watcher alone changes them, and they are read
    // only after it is joined.
    int seen = 0;
    mode_t widest = 0;
    std::thread watcher;
    // Kept apart from its start, because the thread has to begin after the fork when a child does
    // the saving.
    auto watch = [&] {
      watcher = std::thread([&] {
        while (!done) {
          DIR* d = ::opendir(dir.path().c_str());
          if (d == nullptr) continue;
          while (const dirent* e = ::readdir(d)) {
            struct stat st;
            // A temporary can be renamed or removed between readdir and fstatat, so a failed
            // fstatat is no finding.
            if (!IsTemporary(e->d_name) || ::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
            ++seen;
            // Modes are collected by OR, so a single wide one is kept: 0600 and 0644 give 0644,
            // whose 044 fails the check against 077.
            widest |= st.st_mode & 0777;
          }
          ::closedir(d);
        }
      });
    };
    int result = 0;
    if (named) {
      result = InChild(refused, save, watch);
    } else {
      watch();
      result = save();
    }
    done = true;
    watcher.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(widest & 077, 0u) << std::oct << widest << " in " << seen << " sightings";
    if (named) {
      EXPECT_GT(seen, 0) << "the watcher saw no temporary at all";
    }
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(TempDir::Read(file), other + "[S]\nA=400\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"secret.ini"});
  }
  ::umask(umask);
}

// A writer killed after naming its temporary leaves it; the next write
// removes it once its process is gone, and nothing else. Named temporaries
// (where unnamed ones cannot be made or named) are created and cleaned alike.
TEST(ProfileHostile, StaleTemporariesOfDeadWritersAreRemoved) {
  TempDir dir;
  std::string file = dir.Write("p.ini", "[S]\nA=1\n");
  // A child that exits at once and is reaped supplies the number of a process that no longer runs.
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string stale = ".p.ini.tmp-" + std::to_string(dead) + "-1a2b-0";
  // Names the clean-up must spare. The live number is that of the test process while a child does
  // the writing, so that name is not spared merely for being the writer's own. The last name lacks
  // the leading dot.
  const std::vector<std::string> kept = {
      ".p.ini.tmp-" + std::to_string(::getpid()) + "-1a2b-0",  // a live writer's
      ".p.ini.tmp-" + std::to_string(dead) + "-1a2b-0.bak",    // not of the scheme
      ".q.ini.tmp-" + std::to_string(dead) + "-1a2b-0",        // another file's
      "p.ini.tmp-" + std::to_string(dead) + "-1a2b-0",
  };

  for (Refused refused : kRefusals) {
    SCOPED_TRACE(Named(refused));
    dir.Write(stale, "[S]\nA=old\n");
    for (const std::string& name : kept) dir.Write(name, "x");
    std::vector<std::string> expected = kept;
    expected.push_back("p.ini");
    std::sort(expected.begin(), expected.end());

    // Gives 2, 3 and 4, never the value already in the file, which would need no replacement.
    const std::string value = std::to_string(2 + static_cast<int>(refused));
    int result = InChild(refused, [&] {
      return profile::WriteProfileString(file, "S", "A", value) ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(TempDir::Read(file), "[S]\nA=" + value + "\n");
    EXPECT_EQ(dir.Names(), expected);
  }
}

// The kernel's rule for links in sticky, world-writable folders: followed
// only when the link is the caller's or the folder owner's. Another user is
// played by a uid nobody has, which only root can give a link.
TEST(ProfileHostile, LinksOfOthersInStickyFoldersAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kOther = 12345;
  TempDir dir;
  // Each row combines a folder mode, two owners and a target that exists or not. The last two rows
  // show that both folder conditions are needed: 0777 lacks the sticky bit, and 01755 is sticky
  // but not writable by all, so even another user's link is followed.
  struct Row {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool dangling;
    bool followed;
  } const rows[] = {
      {"another's link in a sticky folder", 01777, 0, kOther, false, false},
      {"another's dangling link in a sticky folder", 01777, 0, kOther, true, false},
      {"own link in a sticky folder", 01777, 0, 0, false, true},
      {"the folder owner's link", 01777, kOther, kOther, false, true},
      {"the folder owner's dangling link", 01777, kOther, kOther, true, true},
      {"another's link in a folder that is not sticky", 0777, 0, kOther, false, true},
      {"another's link in a sticky folder only its owner writes", 01755, 0, kOther, false, true},
  };
  const std::string precious = "[S]\nA=precious\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string shared = dir.Path("shared");
    std::filesystem::remove_all(shared);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // mkdir applies the umask to its mode and chmod does not, so 0777 and 01777 arrive whole.
    ASSERT_EQ(::chmod(shared.c_str(), r.folderMode), 0);
    ASSERT_EQ(::chown(shared.c_str(), r.folderOwner, 0), 0);
    std::string target = dir.Path("target.ini");
    ::unlink(target.c_str());
    if (!r.dangling) dir.Write("target.ini", precious);
    std::string link = shared + "/Option.ini";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and change the target, or fail when
    // the link dangles.
    ASSERT_EQ(::lchown(link.c_str(), r.linkOwner, r.linkOwner), 0);

    EXPECT_EQ(profile::WriteProfileString(link, "S", "A", "1"), r.followed);
    EXPECT_TRUE(fs::is_symlink(link));
    if (r.followed) {
      EXPECT_EQ(TempDir::Read(target), "[S]\nA=1\n");
    } else if (r.dangling) {
      EXPECT_FALSE(fs::exists(target));
    } else {
      EXPECT_EQ(TempDir::Read(target), precious);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
  }
}

// The replacement keeps the old file's owner and mode, set-group-ID bit too.
TEST(ProfileHostile, OwnerAndModeOfAnotherUsersFileKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  std::string file = dir.Write("theirs.ini", "[S]\nA=1\n");
  ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
  // Comes after chown, which can clear the set-user-ID and set-group-ID bits.
  ASSERT_EQ(::chmod(file.c_str(), 02640), 0);
  ASSERT_TRUE(profile::WriteProfileString(file, "S", "A", "2"));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(TempDir::Read(file), "[S]\nA=2\n");
}

// A parameter file is a few KiB: a huge one (sparse, so it costs no disk) is
// neither read whole nor replaced; one of 1 MiB still is.
TEST(ProfileHostile, HugeFileIsUnreadableAndKept) {
  TempDir dir;
  const std::string head = "[S]\nCOM=3\n";
  // The last two rows mark the limit: 1048576 bytes are still accepted, 1048577 are not. The off_t
  // is made before the shift because 4 << 30 does not fit a 32-bit int.
  struct {
    const char* what;
    off_t size;
    bool usable;
  } const rows[] = {
      {"4 GiB", off_t{4} << 30, false},
      {"1 MiB and a byte", (off_t{1} << 20) + 1, false},
      {"1 MiB", off_t{1} << 20, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::string file = dir.Write("huge.ini", head);
    // Extends the file with zero bytes after the two lines, so COM=3 stays at the start and would
    // be found if the file were read.
    ASSERT_EQ(::truncate(file.c_str(), r.size), 0);
    EXPECT_EQ(profile::GetProfileInt(file, "S", "COM", 7), r.usable ? 3 : 7);
    EXPECT_EQ(profile::WriteProfileString(file, "S", "COM", "4"), r.usable);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, r.size);  // "3" became "4" in place
    EXPECT_EQ(profile::GetProfileInt(file, "S", "COM", 7), r.usable ? 4 : 7);
  }
}

// One replacement for many keys, with the bytes the single writes give.
TEST(ProfileWrite, ManyKeysAtOnceAsOneAfterTheOther) {
  TempDir dir;
  // "a" names the same key as "A", so the later value wins. On the first text A=1 is added below
  // B=9, B=9 becomes B=2, and then A=1 becomes A=3.
  const std::vector<profile::ProfileKeyValue> keys = {
      {"A", "1"}, {"B", "2\r\n"}, {"a", "3"}, {"C", ""}};
  for (const std::string& before : {std::string("[T]\r\nX=1\r\n[S]\r\nB=9\r\n\r\n[U]\r\n"),
                                    std::string("junk"), std::string()}) {
    SCOPED_TRACE(before);
    std::string one = dir.Write("one.ini", before), all = dir.Write("all.ini", before);
    for (const auto& k : keys) ASSERT_TRUE(profile::WriteProfileString(one, "S", k.key, k.value));
    struct stat old;
    ASSERT_EQ(::stat(all.c_str(), &old), 0);
    ASSERT_TRUE(profile::WriteProfileStrings(all, "S", keys));
    EXPECT_EQ(TempDir::Read(all), TempDir::Read(one));
  }
  // One key that cannot be stored refuses them all.
  std::string file = dir.Write("none.ini", "[S]\nA=0\n");
  // The valid A comes first, so a writer that stored key by key would have changed it before
  // reaching the key it must refuse.
  EXPECT_FALSE(profile::WriteProfileStrings(file, "S", {{"A", "1"}, {"B=", "2"}}));
  EXPECT_FALSE(profile::WriteProfileStrings(file, "S", {{"A", "1"}, {"B", "2\n3"}}));
  EXPECT_EQ(TempDir::Read(file), "[S]\nA=0\n");
}

}  // namespace
