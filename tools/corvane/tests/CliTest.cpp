/*
 * Runs the built corvane binary as a child process and checks its exit status, stdout and stderr.
 * RunCli forks the tool with CORVANE_PORT_DIR set to a directory the test chooses. CliTest puts a
 * simulated line there as COM3, so a test can drive the tool from outside and then read the
 * simulator's own state; the plain TEST cases use directories without a working port. The last
 * part reads the command list out of --help and holds the bash completion, the man page and the
 * hardware guide to what the tool prints.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "sim/PtyLine.h"

namespace {

using corvane::sim::PtyLine;
using corvane::test::TempDir;

// A status of -1 means the tool gave no exit code: the pipes could not be made, or a signal ended
// it, as when RunCli kills it at the deadline. The tool's own codes in these tests run from 0 to
// 5: success, module failure, usage, port, parameter file, standard output.
struct CliRun {
  int status = -1;
  std::string out, err;
};

// Standard error as a pipe, or as a terminal (the slave of a pseudo-terminal
// whose master the test reads).
enum class Stderr { Pipe, Terminal };

// errPipe[0] reads what the tool writes to errPipe[1].
bool OpenStderr(Stderr kind, int errPipe[2]) {
  if (kind == Stderr::Pipe) return ::pipe(errPipe) == 0;
  // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal. The slave
  // cannot be opened until grantpt and unlockpt have succeeded, hence the order here.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
  errPipe[0] = master;
  errPipe[1] = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  return errPipe[1] >= 0;
}

// Runs the tool with CORVANE_PORT_DIR=portDir, as user `uid` when given,
// its stdout into `stdoutFile` when given; kills it after 30 s.
CliRun RunCli(const std::string& portDir, const std::vector<std::string>& args,
              std::optional<uid_t> uid = std::nullopt, Stderr err = Stderr::Pipe,
              const char* stdoutFile = nullptr) {
  int outPipe[2], errPipe[2];
  // The default CliRun returned here has status -1, which no test expects, so a failed setup shows
  // up as a failed test.
  if (::pipe(outPipe) != 0 || !OpenStderr(err, errPipe)) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    // The file is opened without O_CREAT, so it must exist already; the one caller that passes a
    // name uses /dev/full. Its descriptor takes the place of the pipe as stdout, and the parent
    // then reads an immediate end of file on outPipe, leaving out empty.
    if (stdoutFile) {
      int fd = ::open(stdoutFile, O_WRONLY);
      // _exit rather than exit: the child is a copy of the test process, and exit would run its
      // handlers and flush its copied stdio buffers a second time. 126 and 127 lie outside the
      // tool's own codes, so a child that never became the tool cannot pass for one.
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 1);
      ::close(outPipe[1]);
    } else {
      ::dup2(outPipe[1], 1);
    }
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::setenv("CORVANE_PORT_DIR", portDir.c_str(), 1);
    // The user is changed last, after the descriptors and the environment are in place. A failed
    // setuid must end the child: going on as root would pass over file modes, and the permission
    // tests would then measure nothing.
    if (uid && ::setuid(*uid) != 0) ::_exit(126);
    // execv wants a writable pointer array ending in null, with the program's name first. The
    // pointers borrow from args, which outlives the call because exec replaces the process or
    // _exit ends it.
    std::vector<char*> argv{const_cast<char*>(CORVANE_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CORVANE_CLI, argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  CliRun run;
  // The parent's write ends had to be closed before this point. While the parent held one, the
  // pipe would never reach end of file and the loop below would run on to the deadline.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  // The steady clock is used so that a change of the system time neither shortens nor stretches
  // the limit. poll wakes at least every 500 ms, so the deadline is noticed at most about half a
  // second late.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // Both streams are polled together because reading one to its end first could deadlock: the
    // tool would block on the other once that pipe was full.
    if (::poll(fds, 2, 500) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as well as POLLIN, since a closed pipe with nothing left in it may report
      // only the hang-up; the read then returns 0 and the stream is finished.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      // A terminal's master reads EIO once the tool has closed the slave.
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        // Appended by length, so a zero byte in the output would be kept and not end the text.
        sinks[i]->append(buf, n);
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream stays in the array without waking
        // the loop again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // A stream still open here means the deadline passed. The kill comes before waitpid, which would
  // otherwise wait for as long as the tool hangs.
  if (open > 0) ::kill(pid, SIGKILL);
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Joins the words with plain spaces for a failure message; it does no quoting, so an argument that
// holds a space reads as two.
std::string Describe(const std::vector<std::string>& args, const CliRun& r) {
  std::string text = "corvane";
  for (const std::string& a : args) text += " " + a;
  return text + "\n  exit " + std::to_string(r.status) + "\n  stdout: " + r.out +
         "\n  stderr: " + r.err;
}

// Modules 3 and 10 on port 3.
class CliTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a line
  // that did not start.
  void SetUp() override { ASSERT_TRUE(line_.Start()) << line_.Error(); }

  // The fixture's port goes in front of the caller's words, and a later --port overrides it.
  // Cli({"--port", "5", "ping"}) runs corvane --port 3 --port 5 ping, and the failure is expected
  // to name COM5. Tests rely on that order to leave port 3.
  CliRun Cli(std::vector<std::string> args, Stderr err = Stderr::Pipe) {
    std::vector<std::string> withPort{"--port", "3"};
    withPort.insert(withPort.end(), args.begin(), args.end());
    return RunCli(dir_.path(), withPort, std::nullopt, err);
  }
  // A snapshot by value, so call it again after each run of the tool. Module 10 must still exist
  // under that ID, because the optional is dereferenced unchecked; the tests that change an ID
  // move module 3 for this reason.
  corvane::sim::ModuleState Module10() { return *line_.Module(10); }

  // dir_ must stay declared before line_. Members are built in declaration order and line_ takes
  // its link path from dir_; they are destroyed in reverse, so the line is gone before its
  // directory.
  TempDir dir_;
  PtyLine line_{Config(dir_.Path("COM3"))};
  // Static because it runs while the fixture is still being built, and so can touch no member that
  // does not exist yet. Module 10 is the one the tool addresses when no --id is given; module 3 is
  // there for addressing, scanning and ID changes.
  static corvane::sim::PtyLineConfig Config(const std::string& link) {
    corvane::sim::PtyLineConfig config;
    config.link = link;
    config.modules = {3, 10};
    return config;
  }
};

// Checks the simulator's state and not the tool's reply, so a set command that reports success
// without changing the module still fails. The cases share one module and build on each other:
// all-off comes after all-on, so it has lit channels to turn off.
TEST_F(CliTest, SetCommandsReachTheModule) {
  using State = corvane::sim::ModuleState;
  struct Case {
    std::vector<std::string> args;
    // A plain function pointer is enough because the lambdas capture nothing. The status checks
    // read one bit for each channel: switch 1 on must set bit 1, which is 0x02, and four channels
    // on give 0x0F.
    bool (*holds)(const State&);
  } cases[] = {
      {{"set", "intensity", "200", "--channel", "2"},
       [](const State& m) { return m.channels[2].intensity == 200 && m.channels[1].intensity != 200; }},
      {{"set", "intensity", "77"},
       [](const State& m) {
         for (auto& c : m.channels) if (c.intensity != 77) return false;
         return true;
       }},
      {{"--channel=1", "set", "current", "4000"}, [](const State& m) { return m.channels[1].current == 4000; }},
      {{"set", "delay", "2000", "--channel", "0"}, [](const State& m) { return m.channels[0].triggerDelay == 2000; }},
      {{"set", "duration", "20480", "--channel", "3"},
       [](const State& m) { return m.channels[3].strobeDuration == 20480; }},
      {{"set", "mode", "1", "--channel", "3"}, [](const State& m) { return m.channels[3].mode == 1; }},
      {{"switch", "1", "on"}, [](const State& m) { return (m.status & 0x02) != 0; }},
      {{"all-on"}, [](const State& m) { return m.status == 0x0F; }},
      {{"all-off"}, [](const State& m) { return m.status == 0; }},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 0) << Describe(c.args, r);
    EXPECT_TRUE(c.holds(Module10())) << Describe(c.args, r);
  }
}

// Every Cli call is a separate process, so what get returns must have come from the module and not
// from memory of the earlier set. The outputs are compared whole, which fixes the spacing, the key
// order and the final newline that scripts depend on.
TEST_F(CliTest, GetReadsBackWhatWasSetAsTextAndJson) {
  ASSERT_EQ(Cli({"set", "delay", "2000", "--channel", "2"}).status, 0);
  CliRun text = Cli({"get", "delay", "--channel", "2"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "CH2 delay 2000 us\n");

  // Without --channel the value goes to all four channels, which is why the JSON holds an array of
  // four nines; with a channel the text form above names just that one.
  ASSERT_EQ(Cli({"set", "intensity", "9"}).status, 0);
  CliRun json = Cli({"--json", "get", "intensity"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "{\"ok\":true,\"id\":10,\"intensity\":[9,9,9,9]}\n");

  // Channels 0 and 2 are switched on, once by name and once by the number 1, so the status is 1 +
  // 4 = 5 and the on list reads 1, 0, 1, 0. This also needs the simulated module to start with its
  // channels off.
  ASSERT_EQ(Cli({"switch", "0", "on"}).status, 0);
  ASSERT_EQ(Cli({"switch", "2", "1"}).status, 0);
  CliRun status = Cli({"--json", "status"});
  EXPECT_EQ(status.out, "{\"ok\":true,\"id\":10,\"status\":5,\"on\":[1,0,1,0]}\n");
}

// The board number, versions and baud code are the simulator's defaults, so a change of those
// values there has to be repeated here.
TEST_F(CliTest, ModuleRecordsAndAddressing) {
  CliRun info = Cli({"--json", "info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"board_number\":1234"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"hardware_version\":\"1.02\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"baud_code\":1"), std::string::npos) << info.out;
  CliRun version = Cli({"version"});
  EXPECT_EQ(version.out, "software version  1.05\nPLD version       0x12\n");

  EXPECT_EQ(Cli({"connect", "3"}).status, 0);
  // Module 3 becomes 12. The simulator confirms the change first, then a fresh process reaches the
  // module under its new ID.
  CliRun moved = Cli({"--id", "3", "set-id", "12"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_TRUE(line_.Module(12).has_value());
  EXPECT_EQ(Cli({"--id", "12", "ping"}).out, "module 12 answers\n");
}

// Here stderr is a pipe, so it must stay empty: a script that treats text on stderr as trouble
// must not be upset by a progress line.
TEST_F(CliTest, ScanListsTheAnsweringModules) {
  CliRun r = Cli({"--json", "scan"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\":true,\"ids\":[3,10],\"count\":2}\n");
  EXPECT_EQ(r.err, "") << "progress is for terminals only";
}

// Only stderr is a terminal here; stdout is still a pipe. The progress line therefore appears
// although the list is being captured, and the two must not mix.
TEST_F(CliTest, ScanShowsProgressOnATerminalAndClearsIt) {
  CliRun r = Cli({"scan"}, Stderr::Terminal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "module 3\nmodule 10\n") << "the list stays clean";
  EXPECT_NE(r.err.find("scanning module IDs 1-31 ["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/31"), std::string::npos) << r.err;
  // A carriage return followed by the escape that erases to the end of the line. They must be the
  // very last bytes, so that the shell's prompt starts on an empty line.
  EXPECT_TRUE(r.err.ends_with("\r\033[K")) << "the last progress line is erased: " << r.err;
}

// The first run still talks at the module's old speed. Code 3 stands for 115200 bit/s, and the
// message has to tell the user the option the next call needs, since each run opens the port
// afresh; the ping then uses exactly that option.
TEST_F(CliTest, SetBaudMovesTheModuleToTheNewSpeed) {
  CliRun r = Cli({"set-baud", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("--baud 115200"), std::string::npos);
  EXPECT_EQ(Cli({"--baud", "115200", "ping"}).status, 0);
}

TEST_F(CliTest, ParamsSaveThenLoad) {
  ASSERT_EQ(Cli({"set", "intensity", "123", "--channel", "0"}).status, 0);
  std::string file = dir_.Path("Option.ini");
  CliRun save = Cli({"params", "save", file});
  ASSERT_EQ(save.status, 0) << save.err;
  std::string ini = TempDir::Read(file);
  // The section comes from the module ID, 10 by default, and COM from the --port 3 that Cli puts
  // in front. The load below depends on both.
  EXPECT_NE(ini.find("[SlaveIP=10]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CH0Intesity=123"), std::string::npos) << ini;
  EXPECT_NE(ini.find("COM=3"), std::string::npos) << ini;

  // The file names port 3; the command line's port is ignored.
  CliRun load = RunCli(dir_.path(), {"--port", "7", "params", "load", file});
  EXPECT_EQ(load.status, 0) << load.err;
  // Port, speed and module in this line come from the file, so 3 and not 7 proves that the command
  // line's port was left aside.
  EXPECT_EQ(load.out, "loaded " + file + ": port 3, 9600 bit/s; module 10 answers\n");
}

TEST_F(CliTest, FailuresSayWhatFailed) {
  // The parent directory does not exist, so the save cannot create the file; the expected message
  // carries the full path.
  std::string noDir = dir_.Path("missing/Option.ini");
  // Every fragment in messageHas must occur in stderr, in any order. The status separates the
  // kinds of failure: 3 for the port, 1 for a module that did not answer, 4 for a parameter file
  // that could not be read or written.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messageHas;
  } cases[] = {
      {{"--port", "5", "ping"}, 3, {dir_.Path("COM5"), "no such port", "CORVANE_PORT_DIR is " + dir_.path()}},
      {{"--id", "5", "ping"}, 1, {"module 5 did not answer"}},
      {{"--id", "5", "--json", "get", "intensity"}, 1, {"module 5 did not answer"}},
      {{"params", "load", dir_.Path("none.ini")}, 4, {"none.ini", "No such file"}},
      {{"params", "save", noDir}, 4, {noDir}},
      {{"params", "load", dir_.path()}, 4, {"Is a directory"}},
      {{"params", "save", "/dev/full"}, 4, {"/dev/full: not a regular file"}},
      {{"--id", "5", "params", "save", dir_.Path("x.ini")}, 1, {"module 5 did not answer"}},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << Describe(c.args, r);
    for (const std::string& part : c.messageHas)
      EXPECT_NE(r.err.find(part), std::string::npos) << "missing \"" << part << "\"\n" << Describe(c.args, r);
  }
  // The last case gave a writable path but a silent module, so even an empty file here would mean
  // the file was created before the module had been read.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("x.ini"))) << "nothing saved for a silent module";
}

TEST_F(CliTest, JsonFailureIsOneObjectOnStdout) {
  CliRun r = Cli({"--json", "--id", "5", "ping"});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the start of the text, so comparing with 0 is a
  // starts-with test; the other JSON checks use it too. The end of the message is left open
  // because it may carry further advice.
  EXPECT_EQ(r.out.rfind("{\"ok\":false,\"reason\":\"no-answer\",\"error\":\"module 5 did not answer", 0), 0u)
      << r.out;
}

TEST_F(CliTest, PortHeldByAnotherProgram) {
  // O_NONBLOCK keeps the open from waiting for a carrier signal.
  int fd = ::open(dir_.Path("COM3").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file description. The tool opens the device itself and gets
  // another description, so it meets this lock even though its process was forked from the holder.
  // The descriptor must stay open until both runs are over, as closing it releases the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  CliRun r = Cli({"ping"});
  CliRun json = Cli({"--json", "ping"});
  ::close(fd);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("busy: held by another program"), std::string::npos) << r.err;
  EXPECT_EQ(json.out.rfind("{\"ok\":false,\"reason\":\"busy\"", 0), 0u) << json.out;
}

// A TCP port on 127.0.0.1 that nothing listens on (bound once, then closed).
int ClosedTcpPort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port number is 0 and the kernel picks a free one; getsockname below then
  // reports which it chose. The socket never listens, so a connection to that port is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    ADD_FAILURE() << "no loopback port";
  ::close(s);
  return ntohs(a.sin_port);
}

// However the port is written, a missing one must give status 3 and the same JSON reason,
// not-found, while the text tells the cases apart: a plain file, a dangling link, no entry at all,
// a device path and a refused TCP connection.
TEST(CliPort, NoSuchPortWhateverTheForm) {
  TempDir dir;
  dir.Write("COM1", "a plain file");
  // symlink does not check its target, so the dangling link can be made directly.
  ASSERT_EQ(::symlink("/dev/ttyUSB-corvane-absent", dir.Path("COM2").c_str()), 0);
  const std::string closed = "tcp://127.0.0.1:" + std::to_string(ClosedTcpPort());
  struct Case {
    std::string port;
    std::string messageHas;
  } cases[] = {
      {"1", dir.Path("COM1") + ": no such port"},  // not a serial terminal
      {"2", "port 2: " + dir.Path("COM2") + " links to /dev/ttyUSB-corvane-absent, which does not "
            "exist (adapter unplugged?)"},  // what an unplugged adapter leaves
      {"4", "CORVANE_PORT_DIR is " + dir.path()},  // no entry at all
      {dir.Path("COM1"), dir.Path("COM1") + ": no such port"},
      {"/dev/ttyUSB-corvane-absent", "/dev/ttyUSB-corvane-absent: no such port"},
      {closed, closed + ": no such port"},
  };
  for (const Case& c : cases) {
    CliRun r = RunCli(dir.path(), {"--port", c.port, "ping"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(c.messageHas), std::string::npos) << r.err;
    CliRun json = RunCli(dir.path(), {"--json", "--port", c.port, "ping"});
    EXPECT_EQ(json.out.rfind("{\"ok\":false,\"reason\":\"not-found\"", 0), 0u) << json.out;
  }
}

// As root the tool runs as nobody against files of each ownership; else
// against a file of mode 0. The group advice names the file's own group.
TEST(CliPort, PermissionDeniedNamesTheDevicesGroup) {
  TempDir dir;
  const std::string advice = "add yourself with: sudo usermod -aG ";
  // Root is not stopped by file modes, so a denial can be provoked in this process only for an
  // ordinary user. The owner of a file with mode 0 is refused as well, which makes the test
  // possible without a second account.
  if (::geteuid() != 0) {
    std::string file = dir.Write("COM1", "");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    CliRun r = RunCli(dir.path(), {"--port", "1", "ping"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("permission denied on " + file + " (owner "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("mode 0000: closed to its group"), std::string::npos) << r.err;
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  const group* dialout = ::getgrnam("dialout");
  const gid_t dialoutGid = dialout ? dialout->gr_gid : 0;  // getgrnam's answer is overwritten next
  const group* other = ::getgrnam("users");
  // Here dialout is tested only for null. Its contents may already be those of the users group, so
  // the cases below must take the number from dialoutGid.
  if (!nobody || !dialout || !other) GTEST_SKIP() << "needs user nobody, groups dialout and users";
  // The user nobody has to be able to pass through the directory; otherwise the refusal would come
  // from the directory and not from the device's own group and mode.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // With mode 0660 joining the file's group helps, so the advice names that group. With 0600 the
  // group has no access, so joining it would change nothing, and the message must speak of a udev
  // rule instead.
  struct Case {
    gid_t gid;
    mode_t mode;
    std::string says;
  } cases[] = {
      {dialoutGid, 0660, "(owned by group dialout; " + advice + "dialout $USER, then log in again)"},
      {other->gr_gid, 0660, "(owned by group users; " + advice + "users $USER, then log in again)"},
      {0, 0600, "(owner root, group root, mode 0600: closed to its group; a udev rule can give it a "
                "group of users, see hardware.md)"},
  };
  for (const Case& c : cases) {
    std::string file = dir.Write("COM1", "");
    ASSERT_EQ(::chown(file.c_str(), 0, c.gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    CliRun r = RunCli(dir.path(), {"--port", "1", "ping"}, nobody->pw_uid);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("permission denied on " + file + " " + c.says), std::string::npos) << r.err;
    // The advice must follow the file's real group. A fixed dialout in the text would pass the
    // first case and send the user to the wrong group in the others.
    if (c.gid != dialoutGid) {
      EXPECT_EQ(r.err.find("dialout"), std::string::npos) << r.err;
    }
  }
}

// Bad command lines fail before any port is opened (port 9 does not exist).
TEST(CliUsage, BadCommandLinesAreRefused) {
  TempDir dir;
  // The words are put after --port 9, so the empty first case is a command line with an option and
  // no command. A --port in a case replaces the 9.
  struct Case {
    std::vector<std::string> args;
    std::string messageHas;
  } cases[] = {
      {{}, "no command given"},
      {{"blink"}, "unknown command \"blink\""},
      {{"get"}, "usage: corvane get SETTING"},
      {{"get", "colour"}, "get takes one of: intensity, current, delay, duration, mode"},
      {{"set", "intensity", "256"}, "intensity takes a number from 0 to 255, not \"256\""},
      {{"set", "mode", "5"}, "mode takes a number from 0 to 4"},
      {{"set", "delay", "-1"}, "delay takes a number from 0 to 65535"},
      {{"switch", "4", "on"}, "channel from 0 to 3"},
      {{"switch", "0", "bright"}, "off, on or strobe"},
      {{"set-id", "32"}, "1 to 31"},
      {{"set-baud", "4"}, "line-speed code"},
      {{"--id", "0", "ping"}, "--id takes a number from 1 to 31"},
      {{"--channel", "4", "get", "mode"}, "--channel takes a number from 0 to 3"},
      {{"--port"}, "--port needs a value"},
      {{"--colour", "red", "ping"}, "unknown option --colour"},
      {{"-x", "ping"}, "unknown option -x"},
      {{"ping", "-v"}, "unknown option -v"},
      {{"--json=yes", "ping"}, "--json takes no value"},
      {{"--baud", "12345", "ping"}, "--baud takes 2400, 9600, 38400 or 115200"},
      {{"--port", "-3", "ping"}, "--port takes a port number from 1 to 255, a device path or tcp://"},
      {{"params", "copy", "x"}, "params takes save FILE or load FILE"},
      {{"--port", "/dev/ttyUSB0", "params", "save", "x.ini"}, "params save needs --port as a number"},
      {{"--port", "tcp://127.0.0.1", "ping"}, "--port tcp://HOST:PORT takes a host and a TCP port from 1 to 65535"},
      {{"--port", "tcp://127.0.0.1:99999", "ping"}, "not \"tcp://127.0.0.1:99999\""},
      {{"--port", "tcp://127.0.0.1:", "ping"}, "tcp://HOST:PORT"},
      {{"--port", "tcp://:4001", "ping"}, "tcp://HOST:PORT"},
      {{"--port", "tcp://[]:4001", "ping"}, "tcp://HOST:PORT"},
      {{"--channel", "2", "switch", "2", "on"}, "switch does not take --channel (only get and set do)"},
      {{"status", "--channel", "1"}, "status does not take --channel"},
      {{"--channel", "1", "all-on"}, "all-on does not take --channel"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--port", "9"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = RunCli(dir.path(), args);
    // 2 and not 3 is the point of this check: a valid command line on port 9 ends in 3, as the
    // line speed test shows, so 2 proves that the words were refused before the port was looked
    // at.
    EXPECT_EQ(r.status, 2) << Describe(args, r);
    EXPECT_NE(r.err.find(c.messageHas), std::string::npos) << Describe(args, r);
    // A wrong argument must be blamed on the argument. The command in these cases is known or
    // absent, so the message must not call it unknown as well.
    if (c.messageHas.find("unknown command") == std::string::npos) {
      EXPECT_EQ(r.err.find("unknown command"), std::string::npos) << Describe(args, r);
    }
  }
}

TEST(CliUsage, HelpListsEveryCommand) {
  // Help needs no port, so a directory that does not exist must not matter.
  CliRun r = RunCli("/nonexistent", {"--help"});
  EXPECT_EQ(r.status, 0);
  // Each entry is searched with the two spaces of its indent before it and one after, so a command
  // mentioned inside a sentence or as part of an option such as --version does not count as
  // listed.
  for (const char* command : {"scan", "ping", "connect ID", "get SETTING", "set SETTING VALUE",
                              "switch CH STATE", "all-on", "all-off", "status", "info", "version",
                              "set-id NEW", "set-baud CODE", "save-flash", "params save|load FILE"})
    EXPECT_NE(r.out.find("  " + std::string(command) + " "), std::string::npos) << command;
}


// The integer after "key": in a flat JSON object; nullopt when absent.
std::optional<int> JsonInt(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nullopt;
  // Skips the key, its two quotes and the colon. In {"intensity":31} the match starts at 1 and the
  // key has 9 letters, so the number is read from 1 + 9 + 3 = 13. atoi stops at the comma or brace
  // that follows; a value that is an array would come back as 0.
  return std::atoi(json.c_str() + at + key.size() + 3);
}

// A serial server in raw TCP mode, as an Ethernet-serial converter is: one
// connection at a time, its bytes to and from the device at 9600 bit/s.
class TcpRelay {
 public:
  // Binding to port 0 lets the kernel choose, so parallel test runs do not collide. The thread
  // starts last because Run uses listen_ at once, and once the constructor returns Url can already
  // be asked for.
  explicit TcpRelay(std::string device) : device_(std::move(device)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "relay: no loopback port";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~TcpRelay() {
    // The flag must be set before the join, or Run would never return. listen_ is closed only
    // after the join, so the thread never polls a descriptor that has been closed or reused; the
    // wait is short because both loops poll for 50 ms at most.
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // Times out regularly so that stop_ is looked at even when no client comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      int conn = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      int tty = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      // The device is put into raw mode for each connection. Without it the terminal layer could
      // echo bytes, hold them back until a newline or translate control characters, and binary
      // frames would arrive changed.
      termios t{};
      if (conn >= 0 && tty >= 0 && ::tcgetattr(tty, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B9600);
        ::tcsetattr(tty, TCSANOW, &t);
        Shovel(conn, tty);
      }
      // Reached whether Shovel ran or one of the opens failed, so neither descriptor outlives its
      // connection. Closing conn also tells the client that the device could not be used.
      if (tty >= 0) ::close(tty);
      if (conn >= 0) ::close(conn);
    }
  }
  // Copies bytes both ways until either side ends. It does not close the descriptors; Run does.
  void Shovel(int conn, int tty) {
    pollfd fds[2] = {{conn, POLLIN, 0}, {tty, POLLIN, 0}};
    while (!stop_) {
      if (::poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[256];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) return;  // the client went, or the device did
        // 1 - i is the opposite end: what is read from the connection at 0 goes to the device at
        // 1, and the reverse. A short write ends the session, because going on would drop bytes
        // from the middle of a frame.
        if (::write(fds[1 - i].fd, buf, n) != n) return;
      }
    }
  }
  std::string device_;
  int listen_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it in the test's thread while Run and Shovel read it in
  // theirs.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(CliTest, PortIsANumberADevicePathOrATcpUrl) {
  // A local object, so it is stopped and joined when the test body ends, before the fixture takes
  // down the line whose device it opens.
  TcpRelay relay(line_.SlavePath());
  // Each form of the port writes its own channel and value. A command that reached nothing would
  // leave the old value in place, and no earlier case could have put the expected one there.
  struct Case {
    std::string port;
    int channel, value;
  } cases[] = {
      {"3", 0, 31},
      {dir_.Path("COM3"), 1, 32},  // the link, as /dev/serial/by-id/... is one
      {line_.SlavePath(), 2, 33},
      {relay.Url(), 3, 34},
  };
  for (const Case& c : cases) {
    std::vector<std::string> set{"--port", c.port, "--channel", std::to_string(c.channel), "set",
                                 "intensity", std::to_string(c.value)};
    CliRun r = RunCli(dir_.path(), set);
    ASSERT_EQ(r.status, 0) << Describe(set, r);
    EXPECT_EQ(Module10().channels[c.channel].intensity, c.value) << c.port;
    std::vector<std::string> get{"--port", c.port, "--json", "get", "intensity", "--channel",
                                 std::to_string(c.channel)};
    CliRun back = RunCli(dir_.path(), get);
    EXPECT_EQ(back.status, 0) << Describe(get, back);
    // Read back through the same form of port, so the replies are proved to come through as well
    // as the commands.
    EXPECT_EQ(JsonInt(back.out, "intensity"), c.value) << back.out;
  }
}

TEST_F(CliTest, RepliesThatAreRefusedAreReportedAsSuch) {
  corvane::sim::Faults faults;
  // Set before the tool runs, so that its read of the intensity meets a damaged reply.
  faults.corrupt = 1;
  line_.SetFaults(faults);
  CliRun r = Cli({"--json", "get", "intensity", "--channel", "0"});
  EXPECT_EQ(r.status, 1) << r.err;
  // The exit status is 1 just as for a silent module, so the reason word is what lets a script
  // tell a damaged reply from none.
  EXPECT_EQ(r.out.rfind("{\"ok\":false,\"reason\":\"bad-reply\"", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("module 10 gave a reply that was refused"), std::string::npos) << r.err;
}

TEST_F(CliTest, SetIdOntoAnAnsweringIdIsRefusedAndSendsNothing) {
  // Drops earlier entries, so the search below sees only what this run caused.
  line_.ClearLog();
  CliRun r = Cli({"--id", "3", "set-id", "10"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("module 10 already answers on " + dir_.Path("COM3")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
  for (const corvane::sim::LogEntry& e : line_.Log())
    EXPECT_EQ(e.text.find("change ID"), std::string::npos) << e.ToString();
  // Two checks from the simulator's side: module 3 still answers to its ID, and there are still
  // two modules. Had both ended up on ID 10, neither could be addressed alone any more.
  EXPECT_TRUE(line_.Module(3).has_value()) << "module 3 keeps its ID";
  EXPECT_EQ(line_.Modules().size(), 2u);

  // The same command can be repeated for its JSON form because the first run changed nothing.
  CliRun json = Cli({"--json", "--id", "3", "set-id", "10"});
  EXPECT_EQ(json.out.rfind("{\"ok\":false,\"reason\":\"id-taken\"", 0), 0u) << json.out;
}

// The module's own ID is no other module's: it is pinged and kept.
TEST_F(CliTest, SetIdToTheModulesOwnIdChangesNothing) {
  line_.ClearLog();
  CliRun r = Cli({"--id", "3", "set-id", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "module 3 already has ID 3; nothing was changed\n");
  for (const corvane::sim::LogEntry& e : line_.Log())
    EXPECT_EQ(e.text.find("change ID"), std::string::npos) << e.ToString();
  // Asking for the ID a module already has is not taken as success unseen: module 5 does not
  // exist, so the command must still fail with no answer.
  CliRun silent = Cli({"--id", "5", "set-id", "5"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.err.find("module 5 did not answer"), std::string::npos) << silent.err;
}

TEST_F(CliTest, ModeNamesAreThoseOfTheHelp) {
  const std::string help = Cli({"--help"}).out;
  for (int mode = 0; mode <= 4; ++mode) {
    ASSERT_EQ(Cli({"set", "mode", std::to_string(mode), "--channel", "0"}).status, 0);
    CliRun r = Cli({"get", "mode", "--channel", "0"});
    // The name is what stands between this prefix and the closing bracket. For mode 0 the prefix
    // is the 12 characters of CH0 mode 0 (, so the name starts at position 12, and the number, a
    // space and that name must then occur in the help.
    std::string prefix = "CH0 mode " + std::to_string(mode) + " (";
    ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    std::string name = r.out.substr(prefix.size(), r.out.find(')') - prefix.size());
    EXPECT_NE(help.find(std::to_string(mode) + " " + name), std::string::npos)
        << "\"" << name << "\" is not in --help:\n" << help;
  }
}

// Output that does not reach stdout is a failure, whatever printed it.
TEST_F(CliTest, StdoutThatCannotBeWrittenFails) {
  // main prints command results, help text and the version at separate places, each with its own
  // check of the write. The cases pass through each of them, so a new way of printing in main
  // needs a case here.
  const std::vector<std::string> cases[] = {
      {"get", "intensity"}, {"--json", "ping"}, {"--help"}, {"help", "get"}, {"--version"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> withPort{"--port", "3"};
    withPort.insert(withPort.end(), args.begin(), args.end());
    // Writes to /dev/full fail for lack of space. Short output only reaches it when stdout is
    // flushed, so this also proves that the tool flushes and looks at the result before it chooses
    // its exit status.
    CliRun r = RunCli(dir_.path(), withPort, std::nullopt, Stderr::Pipe, "/dev/full");
    EXPECT_EQ(r.status, 5) << Describe(withPort, r);
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
  }
}

TEST(CliParams, LoadSaysWhatIsWrongWithTheFile) {
  TempDir dir;
  // No --id is given, so the section looked for is that of module 10; the first file holds only
  // one for module 3. Contents that make no sense give 4, while COM=0 and a port that does not
  // exist give 3, as other port failures do.
  struct Case {
    std::string ini;
    int status;
    std::string messageHas;
  } cases[] = {
      {"[SlaveIP=3]\nCOM=3\n", 4, "no section [SlaveIP=10] with COM, Baudrate or DesID"},
      {"[SlaveIP=10]\nCOM=3\nDesID=0\n", 4, "DesID 0 is no module ID (1 to 31)"},
      {"[SlaveIP=10]\nCOM=0\n", 3, "COM=0 names no port"},
      {"[SlaveIP=10]\nCOM=3\nBaudrate=12345\n", 4, "Baudrate 12345 is no line speed (2400, 9600, 38400 or 115200)"},
      {"[SlaveIP=10]\nCOM=5\n", 3, dir.Path("COM5") + ": no such port"},
      {"[SlaveIP=10]\nCOM=abc\n", 4, "COM \"abc\" is no number"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case its own file, f0.ini onward, so no case reads what an earlier
    // one left.
    std::vector<std::string> args{"params", "load", dir.Write("f" + std::to_string(n++) + ".ini", c.ini)};
    CliRun r = RunCli(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << Describe(args, r);
    EXPECT_NE(r.err.find(c.messageHas), std::string::npos) << Describe(args, r);
  }
}

// Wherever --json stands, a failed command line is one JSON object too.
TEST(CliUsage, JsonHoldsWhereverItStands) {
  TempDir dir;
  // The flag stands before the bad word, after it, and even where --port expects its value. The
  // error must be JSON in each case, so the tool cannot wait until it has parsed --json in order
  // before choosing the form.
  const std::vector<std::string> cases[] = {
      {"--port", "0", "--json", "ping"},
      {"ping", "--json", "--id", "0"},
      {"--id", "0", "ping", "--json"},
      {"--colour", "red", "--json", "ping"},
      {"blink", "--json"},
      {"--port", "--json", "ping"},
  };
  for (const auto& args : cases) {
    CliRun r = RunCli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << Describe(args, r);
    EXPECT_EQ(r.out.rfind("{\"ok\":false,\"reason\":\"usage\",\"error\":", 0), 0u) << Describe(args, r);
    // One newline means one line of output: a script can read a single line and parse it.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << Describe(args, r);
  }
}

// --json holds for the help and the version too: one object, the text in it.
TEST(CliUsage, HelpAndVersionAsJson) {
  // No exit status is compared because the last case is a failure among successes. The double
  // backslash in the expected help text is a backslash and an n: the line breaks of the help must
  // be escaped inside the JSON string, which is what keeps the newline count below at one.
  struct Case {
    std::vector<std::string> args;
    std::string starts;
  } cases[] = {
      {{"--version", "--json"}, "{\"ok\":true,\"version\":\"" CORVANE_VERSION "\"}\n"},
      {{"--json", "help"}, "{\"ok\":true,\"help\":\"usage: corvane [--port PORT]"},
      {{"--json", "help", "set-id"}, "{\"ok\":true,\"help\":\"usage: corvane [OPTIONS] set-id NEW\\n"},
      {{"get", "--help", "--json"}, "{\"ok\":true,\"help\":\"usage: corvane [OPTIONS] get SETTING\\n"},
      {{"--json", "help", "blink"}, "{\"ok\":false,\"reason\":\"usage\""},
  };
  for (const Case& c : cases) {
    CliRun r = RunCli("/nonexistent", c.args);
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << Describe(c.args, r);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << Describe(c.args, r);
  }
}

TEST(CliUsage, OnlyTheFourLineSpeeds) {
  TempDir dir;
  for (const char* baud : {"2400", "9600", "38400", "115200"}) {
    CliRun r = RunCli(dir.path(), {"--port", "9", "--baud", baud, "ping"});
    EXPECT_EQ(r.status, 3) << baud << " is taken, and then the port is missing: " << r.err;
  }
  // 4800 and 19200 are ordinary serial speeds but not among the four, and +9600 must be refused
  // although a lenient number parser would read it as 9600.
  for (const char* baud : {"12345", "4800", "0", "19200", "+9600"}) {
    CliRun r = RunCli(dir.path(), {"--port", "9", "--baud", baud, "ping"});
    EXPECT_EQ(r.status, 2) << baud;
    EXPECT_NE(r.err.find("--baud takes 2400, 9600, 38400 or 115200, not \"" + std::string(baud) + "\""),
              std::string::npos) << r.err;
  }
}

TEST(CliUsage, HelpForOneCommand) {
  CliRun get = RunCli("/nonexistent", {"help", "get"});
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out.rfind("usage: corvane [OPTIONS] get SETTING\n", 0), 0u) << get.out;
  EXPECT_NE(get.out.find("intensity 0-255"), std::string::npos) << get.out;
  // Both ways of asking must give the same text, so the checks on the first hold for the second.
  EXPECT_EQ(RunCli("/nonexistent", {"get", "--help"}).out, get.out);
  EXPECT_NE(RunCli("/nonexistent", {"help", "set-id"}).out.find("id-taken"), std::string::npos);
  EXPECT_EQ(RunCli("/nonexistent", {"help"}).out, RunCli("/nonexistent", {"--help"}).out);

  CliRun help = RunCli("/nonexistent", {"help", "help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: corvane [OPTIONS] help [COMMAND]\n", 0), 0u) << help.out;

  CliRun unknown = RunCli("/nonexistent", {"help", "blink"});
  // An unknown topic is a usage error and not an empty help page, so a script sees status 2.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command \"blink\""), std::string::npos) << unknown.err;
}

// The command names as --help lists them ("  NAME ARGS  text").
std::vector<std::string> HelpCommands() {
  std::istringstream help(RunCli("/nonexistent", {"--help"}).out);
  std::vector<std::string> names;
  bool inCommands = false;
  for (std::string line; std::getline(help, line);) {
    // Entries are the lines between the heading and the next blank line. The name runs from column
    // 2 to the next space: with set-id that space is at 8, so 6 characters are taken. A changed
    // indent or heading in the help breaks this parser.
    if (line == "commands:") inCommands = true;
    else if (line.empty()) inCommands = false;
    else if (inCommands) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

// What bash offers for the words, the last being the one completed.
std::vector<std::string> Complete(const std::vector<std::string>& words) {
  // Does by hand what bash does at a Tab: it loads the completion file, fills COMP_WORDS and
  // COMP_CWORD, calls the function and prints COMPREPLY. For {"corvane", "se"} the index is 1, the
  // last word. The words are put in single quotes, so none may contain one.
  TempDir dir;
  std::string script = "source '" CORVANE_COMPLETION "'\nCOMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\n_corvane\nprintf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
  std::string file = dir.Write("complete.sh", script);
  std::string out;
  if (FILE* p = ::popen(("bash --norc '" + file + "'").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  std::vector<std::string> offered;
  std::istringstream lines(out);
  // An empty COMPREPLY still makes printf print one blank line; dropping it turns no offers into
  // an empty list.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.push_back(line);
  return offered;
}

TEST(CliCompletion, OffersWhatTheToolTakes) {
  std::vector<std::string> commands = HelpCommands();
  // A floor on the count, since an empty list from HelpCommands would let the loops below pass
  // without checking anything.
  ASSERT_GE(commands.size(), 15u);
  std::vector<std::string> offered = Complete({"corvane", ""});
  for (const std::string& c : commands)
    EXPECT_NE(std::find(offered.begin(), offered.end(), c), offered.end()) << c << " is not offered";
  // The option and its value stand before the command, so the completion must step over both to
  // see that help is being completed.
  offered = Complete({"corvane", "--port", "3", "help", ""});
  for (const std::string& c : commands)
    EXPECT_NE(std::find(offered.begin(), offered.end(), c), offered.end()) << "help " << c;

  using Words = std::vector<std::string>;
  // The expected offers are in the order sort gives them as text, not as numbers, so 115200 comes
  // before 2400.
  struct Case {
    Words words, offered;
  } cases[] = {
      {{"corvane", "se"}, {"set", "set-baud", "set-id"}},
      {{"corvane", "--id", "3", "get", ""}, {"current", "delay", "duration", "intensity", "mode"}},
      {{"corvane", "set", "i"}, {"intensity"}},
      {{"corvane", "--baud", ""}, {"115200", "2400", "38400", "9600"}},
      {{"corvane", "switch", "0", ""}, {"off", "on", "strobe"}},
      {{"corvane", "params", ""}, {"load", "save"}},
      {{"corvane", "ping", "--j"}, {"--json"}},
      {{"corvane", "--port", "tc"}, {"tcp://"}},
      {{"corvane", "--channel", ""}, {"0", "1", "2", "3"}},
      // --port=3 as bash splits it at '=', and as one word.
      {{"corvane", "--baud", "=", "96"}, {"9600"}},
      {{"corvane", "--baud", "="}, {"115200", "2400", "38400", "9600"}},
      {{"corvane", "--baud=11"}, {"--baud=115200"}},
      {{"corvane", "--port", "=", "3", "get", ""}, {"current", "delay", "duration", "intensity", "mode"}},
      {{"corvane", "--port=3", "switch", "0", "o"}, {"off", "on"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    EXPECT_EQ(Complete(c.words), c.offered) << line;
  }
}

// ---- The man page and the hardware guide against what the tool prints ----

// A line of roff as text: the macro dropped, quotes and font changes gone.
std::string RoffText(std::string line) {
  // A line with a macro keeps only its arguments: .B all\-on becomes all-on. A macro without
  // arguments, such as .TP, becomes an empty line.
  if (line.starts_with(".")) {
    size_t space = line.find(' ');
    line = space == std::string::npos ? "" : line.substr(space + 1);
  }
  line = std::regex_replace(line, std::regex(R"(\\f[RBIP]|")"), "");
  return std::regex_replace(line, std::regex(R"(\\-)"), "-");
}

// corvane.1's tagged entries by section: the words each .TP tag names
// (its first word, and each word after a comma: "all-on, all-off").
std::map<std::string, std::set<std::string>> ManTags() {
  std::istringstream man(TempDir::Read(CORVANE_MAN_PAGE));
  std::map<std::string, std::set<std::string>> tags;
  std::string section;
  bool tagNext = false;
  for (std::string line; std::getline(man, line);) {
    if (line.starts_with(".SH ")) section = RoffText(line);
    if (tagNext) {
      // Commas are set apart so that they come out as words of their own. From all-on, all-off the
      // first word is taken, the comma sets take again and all-off follows; from set SETTING VALUE
      // only set is taken, as no comma comes after it.
      std::istringstream words(std::regex_replace(RoffText(line), std::regex(","), " , "));
      bool take = true;
      for (std::string w; words >> w;) {
        if (take) tags[section].insert(w);
        take = w == ",";
      }
    }
    // Set at the end of the turn, so that it applies to the line after .TP, which is where roff
    // puts the tag.
    tagNext = line == ".TP";
  }
  return tags;
}

// The man page is the tool's one reference: every command, option and exit
// status of the help stands in it, and nothing else does.
TEST(CliManPage, NamesWhatTheHelpNames) {
  const std::string help = RunCli("/nonexistent", {"--help"}).out;
  auto tags = ManTags();
  std::vector<std::string> list = HelpCommands();
  // Sets are compared, so a command missing on either side fails. A section that is not in the
  // page comes out of the map as an empty set and fails too.
  EXPECT_EQ(tags["COMMANDS"], std::set<std::string>(list.begin(), list.end()));

  std::set<std::string> options, statuses;
  // The search for statuses starts at this heading, because digits followed by words also stand in
  // the list of modes further up.
  const std::string exitStatus = help.substr(help.find("exit status:"));
  // An option entry starts a line with two spaces and may name a second option after a comma;
  // groups 1 and 3 hold the two names. Options mentioned within the text do not match.
  const std::regex option(R"(\n  (--[a-z]+)(, (--[a-z]+))?)"), status(R"(([0-9]) [a-z])");
  for (std::sregex_iterator m(help.begin(), help.end(), option), end; m != end; ++m) {
    options.insert((*m)[1]);
    if ((*m)[3].matched) options.insert((*m)[3]);
  }
  for (std::sregex_iterator m(exitStatus.begin(), exitStatus.end(), status), end; m != end; ++m)
    statuses.insert((*m)[1]);
  EXPECT_EQ(tags["OPTIONS"], options);
  EXPECT_EQ(tags["EXIT STATUS"], statuses);

  // The figures and names the two give must be the same ones.
  std::string man;
  std::istringstream lines(TempDir::Read(CORVANE_MAN_PAGE));
  for (std::string line; std::getline(lines, line);) man += RoffText(line) + " ";
  // Joining the lines and dropping macros leaves runs of spaces. They are reduced to one so that a
  // phrase broken over two lines of the page can still be found.
  man = std::regex_replace(man, std::regex(" +"), " ");
  std::smatch scan, modes;
  ASSERT_TRUE(std::regex_search(help, scan, std::regex("about [0-9.]+ s"))) << help;
  EXPECT_NE(man.find(scan.str()), std::string::npos) << "the scan takes " << scan.str();
  ASSERT_TRUE(std::regex_search(help, modes, std::regex("mode: (0 PWM[^\n]*)"))) << help;
  EXPECT_NE(man.find(modes[1].str()), std::string::npos) << modes[1];
  // Searched in the raw page, because RoffText removes the quotes that are part of what is looked
  // for.
  EXPECT_NE(TempDir::Read(CORVANE_MAN_PAGE).find("\"Corvane " CORVANE_VERSION "\""), std::string::npos)
      << "the man page's version";
}

// The hardware guide's table of messages ("…" stands for any text, N for a
// number) against the messages the tool gives.
std::vector<std::string> GuideMessages() {
  std::istringstream guide(TempDir::Read(CORVANE_HARDWARE_DOC));
  std::vector<std::string> messages;
  bool inTable = false;
  // The table starts at its header row and ends at the first line that is not a row; the |--- line
  // is passed over. From each row the first column is taken, from position 2 up to the next space
  // and bar.
  for (std::string line; std::getline(guide, line);) {
    if (line.starts_with("| `corvane` says")) inTable = true;
    else if (!line.starts_with("|")) inTable = false;
    else if (inTable && !line.starts_with("|---")) messages.push_back(line.substr(2, line.find(" |", 2) - 2));
  }
  return messages;
}

bool GuideMatches(const std::string& quoted, const std::string& message) {
  // The order matters: the quoted text is escaped first, so that its dots and brackets stand for
  // themselves, and only then do the wildcards go in. Done later, the escaping would disable them.
  std::string pattern = std::regex_replace(quoted, std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&");
  pattern = std::regex_replace(pattern, std::regex("…"), ".*");
  // The word boundaries keep an N inside a longer word as it is. A quoted module N did not answer…
  // becomes module [0-9]+ did not answer.*, and the whole message has to match it.
  pattern = std::regex_replace(pattern, std::regex(R"(\bN\b)"), "[0-9]+");
  return std::regex_match(message, std::regex(pattern));
}

// Works in both directions: every failure provoked here must be quoted in the guide, and every
// quoted message must have been provoked unless this test cannot cause it.
TEST_F(CliTest, HardwareGuideQuotesTheMessages) {
  ASSERT_EQ(::symlink("/dev/serial/by-id/usb-corvane-absent-if00-port0", dir_.Path("COM2").c_str()), 0);
  const std::string closed = "tcp://127.0.0.1:" + std::to_string(ClosedTcpPort());
  std::vector<CliRun> runs = {
      Cli({"--port", "2", "ping"}), Cli({"--port", "5", "ping"}), Cli({"--port", closed, "ping"}),
      Cli({"--id", "5", "ping"}),
  };
  // Port 3 is locked only now, after the runs that need it free, and released before the damaged
  // reply is tried; a lock still held would turn that run into another busy failure.
  int fd = ::open(dir_.Path("COM3").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  runs.push_back(Cli({"ping"}));
  ::close(fd);
  corvane::sim::Faults faults;
  faults.corrupt = 1;
  line_.SetFaults(faults);
  runs.push_back(Cli({"ping"}));
  const passwd* nobody = ::getpwnam("nobody");
  const group* dialout = ::getgrnam("dialout");
  // Without root, files cannot be given to other groups, so these runs are left out, and the last
  // loop excuses the permission messages under the same condition.
  if (::geteuid() == 0 && nobody && dialout) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    for (auto [gid, mode] : {std::pair<gid_t, mode_t>{dialout->gr_gid, 0660}, {0, 0600}}) {
      std::string file = dir_.Write("COM1", "");
      ASSERT_EQ(::chown(file.c_str(), 0, gid), 0);
      ASSERT_EQ(::chmod(file.c_str(), mode), 0);
      runs.push_back(RunCli(dir_.path(), {"--port", "1", "ping"}, nobody->pw_uid));
    }
  }

  const std::vector<std::string> quoted = GuideMessages();
  // Guards against a guide whose table is no longer recognised: with no quotes the last loop would
  // have nothing to check.
  ASSERT_GE(quoted.size(), 8u);
  std::set<std::string> shown;
  for (const CliRun& r : runs) {
    ASSERT_NE(r.status, 0);
    ASSERT_TRUE(r.err.starts_with("corvane: ") && r.err.ends_with("\n")) << r.err;
    // Cuts off the 9 characters of the corvane: prefix and the final newline, 10 in all, which the
    // assertion above has just proved to be there.
    const std::string message = r.err.substr(9, r.err.size() - 10);
    // The first quote that matches gets the credit. If two quotes matched the same message, the
    // later one would count as never shown, so the quotes have to stay distinct.
    auto at = std::find_if(quoted.begin(), quoted.end(),
                           [&](const std::string& q) { return GuideMatches(q, message); });
    EXPECT_NE(at, quoted.end()) << "the guide does not quote: " << message;
    if (at != quoted.end()) shown.insert(*at);
  }
  // What a pseudo-terminal cannot be made to do here: refuse a speed, vanish
  // during a command; and no group to be refused by without root.
  for (const std::string& q : quoted) {
    bool untestable = q.find("does not accept a line speed") != std::string::npos ||
                      q.find("went away during the command") != std::string::npos ||
                      (::geteuid() != 0 && q.find("permission denied") != std::string::npos);
    if (!untestable) {
      EXPECT_TRUE(shown.count(q)) << "the tool does not print: " << q;
    }
  }
}

}  // namespace
