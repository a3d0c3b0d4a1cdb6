// Each status code of a line from the cause it stands for: simulated modules
// on real pseudo-terminals, the simulator program killed, the port held by
// another process, a terminal whose mode keeps an ordinary user out.
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "LineSupport.h"

namespace corvane::lines {
namespace {

constexpr int kId = 10;
constexpr int kNobodyUid = 65534;

int Open(const std::string& port, corvane_line** line) {
  return corvane_line_open(port.c_str(), 9600, line);
}

class LineStatus : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(LineStatus, PathsThatAreNoPortGiveNoPort) {
  PtyLine unplugged({.link = dir.Path("unplugged"), .modules = {kId}});
  ASSERT_TRUE(unplugged.Start()) << unplugged.Error();
  // A link to the terminal the way udev makes one, left behind when it goes.
  const std::string stale = dir.Path("stale");
  ASSERT_EQ(::symlink(unplugged.SlavePath().c_str(), stale.c_str()), 0);
  unplugged.Unplug();

  const std::string file = dir.Path("plain-file");
  std::fclose(std::fopen(file.c_str(), "w"));

  const struct {
    const char* what;
    std::string port;
  } cases[] = {
      {"a path where nothing is", dir.Path("missing")},
      {"a plain file", file},
      {"the link of an unplugged adapter", dir.Path("unplugged")},
      {"a link to a terminal that has gone", stale},
      {"a device that is no terminal", "/dev/null"},
      {"a folder", dir.path()},
  };
  for (const auto& c : cases) {
    corvane_line* line = reinterpret_cast<corvane_line*>(1);
    EXPECT_EQ(Open(c.port, &line), CORVANE_ERR_NO_PORT) << c.what;
    EXPECT_EQ(line, nullptr) << c.what;
  }
}

// Another program that took the port the way well-behaved ones do (flock)
// keeps it until it ends; then the port opens.
TEST_F(LineStatus, APortHeldByAnotherProcessIsBusyUntilItEnds) {
  SimulatedLine held;
  ASSERT_TRUE(held.Start(dir.Path("COM1"), {.modules = {kId}}));
  const std::string port = held.sim->LinkPath();
  corvane_line_close(held.line);
  held.line = nullptr;

  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
    char byte;
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    ::close(release[1]);
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1') << "the other process could not take the port";

  corvane_line* line = nullptr;
  EXPECT_EQ(Open(port, &line), CORVANE_ERR_BUSY);
  EXPECT_EQ(line, nullptr);
  ::close(release[1]);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(Open(port, &line), CORVANE_OK);
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_OK);
  corvane_line_close(line);
}

// The terminal's mode decides: the same user is kept out at 0600 and let in
// at 0666, so the status comes from the mode and nothing else.
TEST_F(LineStatus, ATerminalTheUserMayNotOpenIsPermissionDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  PtyLine sim({.link = dir.Path("COM1"), .modules = {kId}});
  ASSERT_TRUE(sim.Start()) << sim.Error();
  const std::string tty = sim.SlavePath();

  const struct {
    mode_t mode;
    int status;
  } cases[] = {{0600, CORVANE_ERR_PERMISSION}, {0666, CORVANE_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(tty.c_str(), c.mode), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 1;  // no status code: the user could not be changed
      if (::setgid(kNobodyUid) == 0 && ::setuid(kNobodyUid) == 0 && ::geteuid() == kNobodyUid) {
        corvane_line* line = nullptr;
        status = Open(tty, &line);
        corvane_line_close(line);
      }
      ::_exit(::write(report[1], &status, sizeof status) == sizeof status ? 0 : 2);
    }
    ::close(report[1]);
    int status = 1;
    ASSERT_EQ(::read(report[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_NE(status, 1) << "the child could not become user " << kNobodyUid;
    EXPECT_EQ(status, c.status) << corvane_status_text(status);
  }
}

// What the modules do decides the status; a failed call writes no output
// and takes no longer than a silent read.
TEST_F(LineStatus, WhatTheModulesSendGivesTheStatus) {
  SimulatedLine l;
  ASSERT_TRUE(l.Start(dir.Path("COM1"), {.modules = {kId, kId + 1}}, kShortTiming));
  ASSERT_TRUE(l.sim->Update(kId, [](ModuleState& m) { m.channels[1].triggerDelay = 2000; }));
  const double bound = Seconds(ExchangeBound(kShortTiming, kShortTiming.normal));

  const struct {
    const char* what;
    sim::Faults faults;
    int module;
    int status;
  } cases[] = {
      {"an address nobody has", {}, 20, CORVANE_ERR_NO_ANSWER},
      {"a module whose replies never come", {.drop = 1}, kId, CORVANE_ERR_NO_ANSWER},
      {"a corrupting module", {.corrupt = 1}, kId, CORVANE_ERR_BAD_REPLY},
      {"replies cut short", {.shortReply = 1}, kId, CORVANE_ERR_BAD_REPLY},
      {"another module's ID echoed", {.wrongId = 1}, kId, CORVANE_ERR_BAD_REPLY},
      {"stray bytes before each reply", {.noise = 1}, kId, CORVANE_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    l.sim->SetFaults(c.faults);
    int delay = -1;
    TimedCall t([&] { return corvane_get_trigger_delay(l.line, c.module, 1, &delay); });
    EXPECT_EQ(t.status, c.status) << corvane_status_text(t.status);
    EXPECT_EQ(delay, c.status == CORVANE_OK ? 2000 : -1);
    EXPECT_LE(t.wall, bound);
    // Pings and switches are checked the same way.
    EXPECT_EQ(corvane_ping(l.line, c.module), c.status);
    EXPECT_EQ(corvane_set_switch(l.line, c.module, 1, 1), c.status);
  }
}

TEST_F(LineStatus, AnIdThatAnswersIsTakenAndTheModuleKeepsItsOwn) {
  SimulatedLine l;
  ASSERT_TRUE(l.Start(dir.Path("COM1"), {.modules = {3, kId}}, kShortTiming));
  EXPECT_EQ(corvane_set_module_id(l.line, kId, 3), CORVANE_ERR_ID_TAKEN);
  EXPECT_TRUE(l.sim->Module(kId));
  EXPECT_EQ(corvane_ping(l.line, kId), CORVANE_OK);
  EXPECT_EQ(corvane_set_module_id(l.line, kId, 12), CORVANE_OK);
  EXPECT_TRUE(l.sim->Module(12));
  EXPECT_EQ(corvane_ping(l.line, 12), CORVANE_OK);
  EXPECT_EQ(corvane_ping(l.line, kId), CORVANE_ERR_NO_ANSWER);
}

// The functions and limits the library's own argument table leaves out:
// refused, and the modules see nothing.
TEST_F(LineStatus, ArgumentsOutsideTheirRangeReachNoModule) {
  SimulatedLine l;
  ASSERT_TRUE(l.Start(dir.Path("COM1"), {.modules = {kId}}));
  corvane_line* line = l.line;
  int value = 0, ids[31];
  const int four[4] = {1, 2, 3, 4};
  const int badCurrent[4] = {0, 0, -1, 0};
  const struct {
    const char* what;
    int status;
  } cases[] = {
      {"strobe 65536", corvane_set_strobe_duration(line, kId, 0, 65536)},
      {"strobe of channel 4", corvane_get_strobe_duration(line, kId, 4, &value)},
      {"delay 65536", corvane_set_trigger_delay(line, kId, 3, 65536)},
      {"status byte 256", corvane_set_all_intensity_status(line, kId, four, 256)},
      {"no intensities", corvane_set_all_intensity_status(line, kId, nullptr, 0)},
      {"a current of -1", corvane_set_all_current_status(line, kId, badCurrent, 0)},
      {"a current of -1 alone", corvane_set_all_current(line, kId, badCurrent)},
      {"select channel 4", corvane_select_channel(line, kId, 4)},
      {"no mode output", corvane_get_mode(line, kId, 0, nullptr)},
      {"no switch output", corvane_get_switches(line, kId, nullptr)},
      {"no speed output", corvane_get_line_speed(line, kId, nullptr)},
      {"no comm-mode output", corvane_get_comm_mode(line, kId, nullptr)},
      {"speed code -1", corvane_set_line_speed(line, kId, -1)},
      {"comm mode of module 40", corvane_set_comm_mode(line, 40, 0)},
      {"new ID 32", corvane_set_module_id(line, kId, 32)},
      {"init module 0", corvane_init_module(line, 0)},
      {"save module 32", corvane_save_to_flash(line, 32)},
      {"versions of module 0", corvane_get_versions(line, 0, nullptr)},
      {"scan without IDs", corvane_scan(line, nullptr, &value)},
      {"scan without a count", corvane_scan(line, ids, nullptr)},
      {"ping without a line", corvane_ping(nullptr, kId)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, CORVANE_ERR_ARGUMENT) << c.what;
  ::usleep(100 * 1000);
  EXPECT_EQ(RequestsLogged(*l.sim), 0u);
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_OK);
  EXPECT_EQ(RequestsLogged(*l.sim), 1u);
}

class LineLost : public LineStatus {
 protected:
  // The exchange that saw the port go ended within the reply time, without
  // spinning; the calls after it fail at once while the port is not back.
  void ExpectLost(const TimedCall& t, corvane_line* line) {
    EXPECT_EQ(t.status, CORVANE_ERR_LINE_LOST) << corvane_status_text(t.status);
    EXPECT_LE(t.wall, Seconds(ExchangeBound(kPortReadTiming, kPortReadTiming.normal)));
    EXPECT_TRUE(t.Idle());
    int value = -1;
    for (int k = 0; k < 3; ++k) {
      TimedCall next([&] { return corvane_get_intensity(line, kId, 0, &value); });
      EXPECT_EQ(next.status, CORVANE_ERR_LINE_LOST);
      EXPECT_LT(next.wall, 0.1) << "nothing to wait for";
      EXPECT_TRUE(next.Idle());
    }
    EXPECT_EQ(value, -1);
  }
};

// The cable is pulled while the module is about to answer; plugged in again,
// the line reopens its path by itself at the next call.
TEST_F(LineLost, UnpluggedMidCallThenBackByItself) {
  SimulatedLine l;
  ASSERT_TRUE(l.Start(dir.Path("COM1"), {.modules = {kId}}));
  ASSERT_EQ(corvane_set_intensity(l.line, kId, 2, 99), CORVANE_OK);
  l.sim->SetFaults({.latency = std::chrono::microseconds(400000)});
  std::thread puller([&] {
    WaitForRequest(*l.sim);
    ::usleep(100 * 1000);  // the reply 300 ms away
    l.sim->Unplug();
  });
  l.sim->ClearLog();
  int delay = -1;
  TimedCall t([&] { return corvane_get_trigger_delay(l.line, kId, 0, &delay); });
  puller.join();
  EXPECT_EQ(delay, -1);
  ExpectLost(t, l.line);

  l.sim->SetFaults({});
  ASSERT_TRUE(l.sim->Plug()) << l.sim->Error();
  int value = -1;
  EXPECT_EQ(corvane_get_intensity(l.line, kId, 2, &value), CORVANE_OK);
  EXPECT_EQ(value, 99) << "the same module, with its state";
  EXPECT_EQ(corvane_set_intensity(l.line, kId, 2, 77), CORVANE_OK);
  EXPECT_EQ(l.sim->Module(kId)->channels[2].intensity, 77);
}

// Behind a by-id link the line knows its adapter by the serial number in
// the link's name: another adapter at the same path after a replug is not
// taken for it, and the one it lost is.
TEST_F(LineLost, ReopensOnlyTheAdapterItLost) {
  const std::string byId = dir.Path("by-id");
  auto plugIn = [&](const std::string& serial, const std::string& device) {
    std::filesystem::remove_all(byId);
    std::filesystem::create_directory(byId);
    std::filesystem::create_symlink(device, byId + "/usb-FTDI_FT232R_USB_UART_" + serial +
                                                "-if00-port0");
  };
  PtyLineConfig config{.modules = {kId}};
  config.link = dir.Path("COM1");
  PtyLine sim(config);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  plugIn("A10KZ3X1", sim.SlavePath());
  corvane_line line(corvane_line::kLineRules);
  TestSeam::SetByIdFolder(line, byId);
  ASSERT_EQ(line.Open(sim.LinkPath(), 9600), CORVANE_OK);
  ASSERT_EQ(corvane_ping(&line, kId), CORVANE_OK);

  sim.Unplug();
  EXPECT_EQ(corvane_ping(&line, kId), CORVANE_ERR_LINE_LOST);
  ASSERT_TRUE(sim.Plug()) << sim.Error();
  plugIn("B20QQ9Z2", sim.SlavePath());
  for (int k = 0; k < 2; ++k) EXPECT_EQ(corvane_ping(&line, kId), CORVANE_ERR_LINE_LOST);
  plugIn("A10KZ3X1", sim.SlavePath());
  EXPECT_EQ(corvane_ping(&line, kId), CORVANE_OK);
}

// The simulator program dies while its module is about to answer; started
// again at the same path, the line is back at the next call.
TEST_F(LineLost, SimulatorKilledMidCallThenRestarted) {
  const std::string link = dir.Path("COM1");
  const std::vector<std::string> argv = {CORVANE_SIM_PROGRAM, "--link", link, "--modules",
                                         std::to_string(kId), "--latency", "400"};
  Child sim;
  ASSERT_TRUE(sim.Run(argv, dir.Path("sim.log")));
  ASSERT_TRUE(WaitFor([&] { return ::access(link.c_str(), F_OK) == 0; }, milliseconds(5000)));
  corvane_line* line = nullptr;
  ASSERT_EQ(Open(link, &line), CORVANE_OK);

  std::thread killer([&] {
    ::usleep(150 * 1000);  // the request is out, the reply 250 ms away
    sim.Kill(SIGKILL);
    // A killed program leaves its link; the device it named is gone and its
    // number free for the next terminal, so it goes as udev would remove it.
    ::unlink(link.c_str());
  });
  int delay = -1;
  TimedCall t([&] { return corvane_get_trigger_delay(line, kId, 0, &delay); });
  killer.join();
  EXPECT_EQ(delay, -1);
  ExpectLost(t, line);

  Child again;
  ASSERT_TRUE(again.Run({CORVANE_SIM_PROGRAM, "--link", link, "--modules", std::to_string(kId)},
                        dir.Path("sim.log")));
  ASSERT_TRUE(WaitFor([&] { return ::access(link.c_str(), F_OK) == 0; }, milliseconds(5000)));
  EXPECT_EQ(corvane_ping(line, kId), CORVANE_OK);
  EXPECT_EQ(corvane_set_intensity(line, kId, 1, 5), CORVANE_OK);
  corvane_line_close(line);
  EXPECT_EQ(WIFSIGNALED(again.Kill(SIGTERM)), false) << "SIGTERM is a clean stop";
}

// Closing waits for the command another thread is running, which ends as
// it would have: with its reply. (Had the close not waited, the command
// would have lost its port, or used a freed line, which the sanitizers
// report; when the caller's thread gets to run again after the command
// does not tell, so the test asks only the command's result.)
TEST_F(LineStatus, CloseWaitsForARunningCommand) {
  SimulatedLine l;
  ASSERT_TRUE(l.Start(dir.Path("COM1"), {.modules = {kId}}));
  ASSERT_TRUE(l.sim->Update(kId, [](ModuleState& m) { m.channels[3].current = 1500; }));
  l.sim->SetFaults({.latency = std::chrono::microseconds(300000)});
  l.sim->ClearLog();
  int status = -100, current = -1;
  std::thread caller([&] { status = corvane_get_current(l.line, kId, 3, &current); });
  ASSERT_TRUE(WaitForRequest(*l.sim));
  corvane_line_close(l.line);
  l.line = nullptr;
  caller.join();
  EXPECT_EQ(status, CORVANE_OK) << corvane_status_text(status);
  EXPECT_EQ(current, 1500);
}

}  // namespace
}  // namespace corvane::lines
