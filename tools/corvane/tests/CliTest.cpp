#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "sim/PtyLine.h"

namespace {

using corvane::sim::PtyLine;
using corvane::test::TempDir;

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
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
  errPipe[0] = master;
  errPipe[1] = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  return errPipe[1] >= 0;
}

// Runs the tool with CORVANE_PORT_DIR=portDir, as user `uid` when given;
// kills it after 30 s.
CliRun RunCli(const std::string& portDir, const std::vector<std::string>& args,
              std::optional<uid_t> uid = std::nullopt, Stderr err = Stderr::Pipe) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || !OpenStderr(err, errPipe)) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::setenv("CORVANE_PORT_DIR", portDir.c_str(), 1);
    if (uid && ::setuid(*uid) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(CORVANE_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CORVANE_CLI, argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  CliRun run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 500) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      // A terminal's master reads EIO once the tool has closed the slave.
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, n);
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (open > 0) ::kill(pid, SIGKILL);
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Describe(const std::vector<std::string>& args, const CliRun& r) {
  std::string text = "corvane";
  for (const std::string& a : args) text += " " + a;
  return text + "\n  exit " + std::to_string(r.status) + "\n  stdout: " + r.out +
         "\n  stderr: " + r.err;
}

// Modules 3 and 10 on port 3.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(line_.Start()) << line_.Error(); }

  CliRun Cli(std::vector<std::string> args, Stderr err = Stderr::Pipe) {
    std::vector<std::string> withPort{"--port", "3"};
    withPort.insert(withPort.end(), args.begin(), args.end());
    return RunCli(dir_.path(), withPort, std::nullopt, err);
  }
  corvane::sim::ModuleState Module10() { return *line_.Module(10); }

  TempDir dir_;
  PtyLine line_{Config(dir_.Path("COM3"))};
  static corvane::sim::PtyLineConfig Config(const std::string& link) {
    corvane::sim::PtyLineConfig config;
    config.link = link;
    config.modules = {3, 10};
    return config;
  }
};

TEST_F(CliTest, SetCommandsReachTheModule) {
  using State = corvane::sim::ModuleState;
  struct Case {
    std::vector<std::string> args;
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

TEST_F(CliTest, GetReadsBackWhatWasSetAsTextAndJson) {
  ASSERT_EQ(Cli({"set", "delay", "2000", "--channel", "2"}).status, 0);
  CliRun text = Cli({"get", "delay", "--channel", "2"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "CH2 delay 2000 us\n");

  ASSERT_EQ(Cli({"set", "intensity", "9"}).status, 0);
  CliRun json = Cli({"--json", "get", "intensity"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "{\"ok\":true,\"id\":10,\"intensity\":[9,9,9,9]}\n");

  ASSERT_EQ(Cli({"switch", "0", "on"}).status, 0);
  ASSERT_EQ(Cli({"switch", "2", "1"}).status, 0);
  CliRun status = Cli({"--json", "status"});
  EXPECT_EQ(status.out, "{\"ok\":true,\"id\":10,\"status\":5,\"on\":[1,0,1,0]}\n");
}

TEST_F(CliTest, ModuleRecordsAndAddressing) {
  CliRun info = Cli({"--json", "info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"board_number\":1234"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"hardware_version\":\"1.02\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"baud_code\":1"), std::string::npos) << info.out;
  CliRun version = Cli({"version"});
  EXPECT_EQ(version.out, "software version  1.05\nPLD version       0x12\n");

  EXPECT_EQ(Cli({"connect", "3"}).status, 0);
  CliRun moved = Cli({"--id", "3", "set-id", "12"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_TRUE(line_.Module(12).has_value());
  EXPECT_EQ(Cli({"--id", "12", "ping"}).out, "module 12 answers\n");
}

TEST_F(CliTest, ScanListsTheAnsweringModules) {
  CliRun r = Cli({"--json", "scan"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\":true,\"ids\":[3,10],\"count\":2}\n");
  EXPECT_EQ(r.err, "") << "progress is for terminals only";
}

TEST_F(CliTest, ScanShowsProgressOnATerminalAndClearsIt) {
  CliRun r = Cli({"scan"}, Stderr::Terminal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "module 3\nmodule 10\n") << "the list stays clean";
  EXPECT_NE(r.err.find("scanning module IDs 1-31 ["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/31"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\r\033[K")) << "the last progress line is erased: " << r.err;
}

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
  EXPECT_NE(ini.find("[SlaveIP=10]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CH0Intesity=123"), std::string::npos) << ini;
  EXPECT_NE(ini.find("COM=3"), std::string::npos) << ini;

  // The file names port 3; the command line's port is ignored.
  CliRun load = RunCli(dir_.path(), {"--port", "7", "params", "load", file});
  EXPECT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.out, "loaded " + file + ": port 3, 9600 bit/s; module 10 answers\n");
}

TEST_F(CliTest, FailuresSayWhatFailed) {
  std::string noDir = dir_.Path("missing/Option.ini");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messageHas;
  } cases[] = {
      {{"--port", "5", "ping"}, 3, {dir_.Path("COM5"), "not found", "CORVANE_PORT_DIR is " + dir_.path()}},
      {{"--id", "5", "ping"}, 1, {"no answer from module 5"}},
      {{"--id", "5", "--json", "get", "intensity"}, 1, {"no answer from module 5"}},
      {{"--baud", "12345", "ping"}, 3, {"12345 bit/s"}},
      {{"params", "load", dir_.Path("none.ini")}, 4, {"none.ini", "No such file"}},
      {{"params", "save", noDir}, 4, {noDir}},
      {{"--id", "5", "params", "save", dir_.Path("x.ini")}, 1, {"no answer from module 5"}},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << Describe(c.args, r);
    for (const std::string& part : c.messageHas)
      EXPECT_NE(r.err.find(part), std::string::npos) << "missing \"" << part << "\"\n" << Describe(c.args, r);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("x.ini"))) << "nothing saved for a silent module";
}

TEST_F(CliTest, JsonFailureIsOneObjectOnStdout) {
  CliRun r = Cli({"--json", "--id", "5", "ping"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("{\"ok\":false,\"reason\":\"no-answer\",\"error\":\"no answer from module 5", 0), 0u)
      << r.out;
}

TEST_F(CliTest, PortHeldByAnotherProgram) {
  int fd = ::open(dir_.Path("COM3").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  CliRun r = Cli({"ping"});
  ::close(fd);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("held by another program"), std::string::npos) << r.err;
}

TEST(CliPort, ReasonsFoundOnTheDevicePath) {
  TempDir dir;
  dir.Write("COM1", "a plain file");
  ASSERT_EQ(::symlink("/dev/ttyUSB-corvane-absent", dir.Path("COM2").c_str()), 0);
  struct Case {
    std::string port;
    std::string messageHas;
  } cases[] = {
      {"1", "is not a serial port"},
      {"2", "links to /dev/ttyUSB-corvane-absent, which does not exist"},
  };
  for (const Case& c : cases) {
    CliRun r = RunCli(dir.path(), {"--port", c.port, "ping"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(c.messageHas), std::string::npos) << r.err;
  }
}

// As root the tool runs as nobody, against a device file of group dialout.
TEST(CliPort, PermissionDeniedNamesTheGroup) {
  TempDir dir;
  std::string file = dir.Write("COM1", "");
  std::optional<uid_t> uid;
  std::string expected = "permission denied on " + file + " (";
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* dialout = ::getgrnam("dialout");
    if (!nobody || !dialout) GTEST_SKIP() << "needs user nobody and group dialout";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(file.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    uid = nobody->pw_uid;
    expected += "owned by group dialout; add yourself with: sudo usermod -aG dialout $USER";
  } else {
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    expected += "group ";
  }
  CliRun r = RunCli(dir.path(), {"--port", "1", "ping"}, uid);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
}

// Bad command lines fail before any port is opened (port 9 does not exist).
TEST(CliUsage, BadCommandLinesAreRefused) {
  TempDir dir;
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
      {{"params", "copy", "x"}, "params takes save FILE or load FILE"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--port", "9"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = RunCli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << Describe(args, r);
    EXPECT_NE(r.err.find(c.messageHas), std::string::npos) << Describe(args, r);
  }
}

TEST(CliUsage, HelpListsEveryCommand) {
  CliRun r = RunCli("/nonexistent", {"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* command : {"scan", "ping", "connect ID", "get SETTING", "set SETTING VALUE",
                              "switch CH STATE", "all-on", "all-off", "status", "info", "version",
                              "set-id NEW", "set-baud CODE", "save-flash", "params save|load FILE"})
    EXPECT_NE(r.out.find("  " + std::string(command) + " "), std::string::npos) << command;
}

}  // namespace
