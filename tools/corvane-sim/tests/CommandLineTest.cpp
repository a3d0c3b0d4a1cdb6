// The corvane-sim command line: parsing, and the program run as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Terminal.h"
#include "SimTestSupport.h"
#include "TempDir.h"
#include "sim/Options.h"

// Checks the simulator's command line at two levels: ParseCommandLine and HelpText called
// in-process, and the built program at CORVANE_SIM_PATH spawned as a separate process. The process
// tests send the program's output to a file in a TempDir, wait for the port link to appear, talk
// through it as a host would, then read the file back. Program owns a child until Wait reaps it.
// The daemon outlives the process that launched it, so its test finds it by the process ID it
// prints and watches the link to see it go.
extern char** environ;

namespace corvane::sim::test {
namespace {

using corvane::test::TempDir;
using namespace std::chrono_literals;

// The arguments start after the program name, as ParseCommandLine expects, so args[0] is already
// an option.
bool Parse(std::vector<const char*> args, CommandLine& out, std::string& error) {
  return ParseCommandLine(int(args.size()), args.data(), out, error);
}

TEST(CommandLineTest, ParsesEveryOption) {
  CommandLine c;
  std::string error;
  ASSERT_TRUE(Parse({"--link",
                     "/tmp/p/COM3",
                     "--modules=3,10",
                     "--flash",
                     "/tmp/f",
                     "--speed",
                     "38400",
                     "--manu-info",
                     "4321,3,7,2015,6,25,300",
                     "--soft-version",
                     "2,9",
                     "--pld-version",
                     "0x1F",
                     "--latency",
                     "2.5",
                     "--jitter",
                     "1",
                     "--wire-timing",
                     "--drop",
                     "0.1",
                     "--corrupt",
                     "0.2",
                     "--short",
                     "0.3",
                     "--late",
                     "0.4",
                     "--late-by",
                     "2000",
                     "--noise",
                     "0.5",
                     "--wrong-id",
                     "0.6",
                     "--seed",
                     "7",
                     "-v"},
                    c, error))
      << error;
  const PtyLineConfig& p = c.config;
  EXPECT_EQ(p.link, "/tmp/p/COM3");
  EXPECT_EQ(p.modules, (std::vector<int>{3, 10}));
  EXPECT_EQ(p.flashDir, "/tmp/f");
  // The speed is kept as a line-speed code, not a rate: 38400 becomes 2. The default is 1, so the
  // check fails if the option is ignored.
  EXPECT_EQ(p.baudCode, 2);
  // Three options fill this one struct: seven numbers from --manu-info, then 2 and 9 from
  // --soft-version, then the hexadecimal --pld-version. The year 2015 is stored as 15.
  EXPECT_EQ(p.identity, (ModuleIdentity{4321, 3, 7, 15, 6, 25, 300, 2, 9, 0x1F}));
  // Latency and jitter are given in milliseconds and may have a fraction: 2.5 becomes 2500 us.
  EXPECT_EQ(p.faults.latency, 2500us);
  EXPECT_EQ(p.faults.jitter, 1000us);
  EXPECT_TRUE(p.faults.wireTiming);
  EXPECT_EQ(p.faults.drop, 0.1);
  EXPECT_EQ(p.faults.corrupt, 0.2);
  EXPECT_EQ(p.faults.shortReply, 0.3);
  EXPECT_EQ(p.faults.late, 0.4);
  EXPECT_EQ(p.faults.lateBy, 2000ms);
  EXPECT_EQ(p.faults.noise, 0.5);
  EXPECT_EQ(p.faults.wrongId, 0.6);
  EXPECT_EQ(p.faults.seed, 7u);
  EXPECT_TRUE(c.verbose);
  EXPECT_FALSE(c.help);
}

// Each expected text is only a fragment searched for in the message. The nan case matters because
// comparisons with NaN are false, so a check that only rejects values below 0 or above 1 would let
// it through.
TEST(CommandLineTest, RejectsBadOptionsByName) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--modules", "3"}, "--link PATH is required"},
      {{"--link"}, "'--link' needs a value"},
      {{"--link", "x", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--link", "x", "--modules", "0"}, "bad value '0' for --modules"},
      {{"--link", "x", "--modules", "3,,10"}, "bad value '3,,10'"},
      {{"--link", "x", "--modules", "3,"}, "bad value '3,'"},
      {{"--link", "x", "--modules", "32"}, "bad value '32'"},
      {{"--link", "x", "--modules", "3,10,3"}, "bad value '3,10,3' for --modules"},
      {{"--link", "x", "--speed", "4800"}, "bad value '4800' for --speed"},
      {{"--link", "x", "--drop", "1.5"}, "bad value '1.5' for --drop"},
      {{"--link", "x", "--drop", "nan"}, "bad value 'nan'"},
      {{"--link", "x", "--latency", "-1"}, "bad value '-1' for --latency"},
      {{"--link", "x", "--manu-info", "1,2,3"}, "--manu-info"},
      {{"--link", "x", "--manu-info", "1,2,3,1999,1,1,1"}, "--manu-info"},
      {{"--link", "x", "--pld-version", "256"}, "--pld-version"},
      {{"--link", "x", "--seed", "12abc"}, "--seed"},
      {{"--link", "x", "--wire-timing=1"}, "'--wire-timing' takes no value"},
  };
  for (const Case& c : cases) {
    CommandLine cl;
    std::string error;
    EXPECT_FALSE(Parse(c.args, cl, error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// "--late " carries a trailing space because a plain "--late" would also be found inside --latency
// and --late-by.
TEST(CommandLineTest, HelpListsEveryOption) {
  const std::string help = HelpText();
  for (const char* option :
       {"--link",         "--modules",     "--flash",   "--speed",  "--manu-info",
        "--soft-version", "--pld-version", "--latency", "--jitter", "--wire-timing",
        "--drop",         "--corrupt",     "--short",   "--late ",  "--late-by",
        "--noise",        "--wrong-id",    "--seed",    "--daemon", "-v",       "--help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  CommandLine c;
  std::string error;
  EXPECT_TRUE(Parse({"-h"}, c, error)) << "help needs no link";
  EXPECT_TRUE(c.help);
}

// The program itself, started and stopped like a user would.
class Program {
 public:
  // args is taken by value so that argv can point into its strings, which stay alive until
  // posix_spawn has returned. The array must end with a null pointer.
  Program(std::vector<std::string> args, const std::string& output) {
    std::vector<char*> argv{const_cast<char*>(CORVANE_SIM_PATH)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Stderr becomes a duplicate of stdout, not a second open of the file: both share one offset,
    // so neither overwrites the other's text.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    EXPECT_EQ(posix_spawn(&pid_, CORVANE_SIM_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Does nothing after Wait. Otherwise, as when an ASSERT leaves a test early, it kills the child
  // with SIGKILL, which cannot be caught, so the Wait that follows ends and leaves no zombie.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  // The exit status, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the ID may be given to another process, so it is forgotten here and the
    // destructor sends no signal to it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Only for use before Wait: afterwards pid_ is -1, and kill with -1 signals every process the
  // caller may signal.
  void Signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
};

// Polls for about 5 s (500 times 10 ms). symlink_status looks at the link itself, so a link whose
// target is gone still counts as present.
bool WaitForPath(const std::string& path, bool present) {
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(std::filesystem::symlink_status(path)) == present) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Sends one request (hex) on the port at 9600 bit/s; the reply's length, up to 7.
int Exchange(const std::string& link, const char* requestHex) {
  int fd = serial::Open(link);
  serial::SavedTerminal saved;
  if (fd < 0 || !serial::Configure(fd, 9600, saved)) return -1;
  const Bytes request = FromHex(requestHex);
  // Stays -1 if the request was not written whole, so a failed write cannot pass for an empty
  // reply.
  int got = -1;
  if (serial::Write(fd, request.data(), int(request.size())) == int(request.size())) {
    Bytes reply(7);
    got = serial::Read(fd, reply.data(), 7, {100, 1, 100, 0, 0});
  }
  serial::Close(fd, saved);
  return got;
}

TEST(CommandLineTest, BadOptionsExitNonZeroWithAMessage) {
  TempDir dir;
  const std::string out = dir.Path("out.txt");
  // Exit status 2 means the command line was refused; 1, further down, means the options were good
  // but the line could not start.
  EXPECT_EQ(Program({"--link", dir.Path("COM3"), "--modules", "40"}, out).Wait(), 2);
  EXPECT_NE(TempDir::Read(out).find("bad value '40' for --modules"), std::string::npos)
      << TempDir::Read(out);
  EXPECT_EQ(Program({"--link", dir.Path("COM3"), "--modules", "3,3"}, out).Wait(), 2);
  EXPECT_NE(TempDir::Read(out).find("bad value '3,3' for --modules"), std::string::npos)
      << TempDir::Read(out);
  // The missing folder is found only when the link is made, after parsing. With --daemon the
  // launching process must still report it and exit 1.
  for (const char* daemon : {"", "--daemon"}) {
    std::vector<std::string> args{"--link", dir.Path("no-folder/COM3")};
    if (*daemon) args.push_back(daemon);
    EXPECT_EQ(Program(args, out).Wait(), 1) << daemon;
    EXPECT_NE(TempDir::Read(out).find("cannot link " + dir.Path("no-folder/COM3") + ": the folder " +
                                      dir.Path("no-folder") + " does not exist"),
              std::string::npos)
        << TempDir::Read(out);
  }
  EXPECT_EQ(Program({"--help"}, out).Wait(), 0);
  EXPECT_NE(TempDir::Read(out).find("--wrong-id"), std::string::npos);
}

TEST(CommandLineTest, ServesTheLineLogsFramesAndStopsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    const std::string link = dir.Path("COM3"), out = dir.Path("out.txt");
    // Declared after dir, so destroyed before it: the process is gone by the time the folder's
    // owner is.
    Program sim({"--link", link, "--modules", "3,10", "-v"}, out);
    // The link appears only after the terminal is set to raw mode, so a request sent from here on
    // is not echoed.
    ASSERT_TRUE(WaitForPath(link, true)) << TempDir::Read(out);
    EXPECT_EQ(Exchange(link, "24 06 0A 57 05 02 C8 94 0D 0A"), 7);

    sim.Signal(sig);
    // Wait gives -1 for a process killed by the signal, so 0 shows that the program handled it and
    // exited by itself.
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    const std::string log = TempDir::Read(out);
    // The two lines must be adjacent: the request and its reply are logged under one lock. An
    // empty note leaves the ack's text unchanged.
    EXPECT_NE(log.find("<- 24 06 0A 57 05 02 C8 94 0D 0A  module 10: set CH2 intensity 200\n"
                       "-> 24 03 0A 61 68 0D 0A  module 10: ack\n"),
              std::string::npos)
        << log;
  }
}

// --daemon returns once the link is there, so the next command finds it;
// the process it prints stops on SIGTERM and takes the link with it.
TEST(CommandLineTest, DaemonReturnsOnceTheLinkIsThere) {
  TempDir dir;
  const std::string link = dir.Path("COM3"), out = dir.Path("out.txt");
  ASSERT_EQ(Program({"--daemon", "--link", link, "--modules", "3,10"}, out).Wait(), 0)
      << TempDir::Read(out);
  // Unlike WaitForPath, this follows the link, so the terminal behind it must exist too.
  EXPECT_TRUE(std::filesystem::exists(link)) << "the link is there when the call returns";
  // stdout and stderr share the file: the process ID is the last line.
  const std::string printed = TempDir::Read(out);
  // The search starts before the final newline. For "ab\n123\n", 7 characters, it starts at index
  // 5 and finds the newline at 2, so the number is read from 3. With a single line nothing is
  // found and reading starts at 0.
  const size_t last = printed.find_last_of('\n', printed.size() - 2);
  const pid_t pid =
      static_cast<pid_t>(std::atol(printed.c_str() + (last == std::string::npos ? 0 : last + 1)));
  // atol gives 0 for text that is no number, and kill with 0 would signal the test's own process
  // group; 1 is the init process.
  ASSERT_GT(pid, 1) << printed;
  // Stopped whatever the test finds: it is no child of the test's to reap.
  struct Stop {
    pid_t pid;
    bool done = false;
    ~Stop() {
      if (!done) ::kill(pid, SIGTERM);
    }
  } stop{pid};
  EXPECT_EQ(Exchange(link, "24 03 0A 5A 53 0D 0A"), 7) << "module 10 answers a ping";

  stop.done = true;  // one signal only: the ID may be reused once it is gone
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The daemon is not a child, so waitpid cannot be used; the link's removal is the sign that it
  // has unplugged the line.
  EXPECT_TRUE(WaitForPath(link, false)) << "the link goes with the line";
}

}  // namespace
}  // namespace corvane::sim::test
