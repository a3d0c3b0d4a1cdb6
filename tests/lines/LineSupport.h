// Pieces the line tests share: simulated modules on a pseudo-terminal with a
// line open on them, shorter reply waits for lines whose faults make calls
// slow, a child process (a simulator or a serial server) run and killed by
// the test, and a call's wall and processor time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Exchange.h"
#include "ReliabilitySupport.h"
#include "TestSeam.h"
#include "corvane/line.h"

namespace corvane::lines {

// The simulated line, the clocks and the read-time bounds of the
// reliability tests.
using namespace corvane::reliability;
using corvane::sim::ChannelState;
using corvane::sim::LogEntry;
using corvane::sim::ModuleState;
using Clock = std::chrono::steady_clock;

// 20 ms for a byte to come, a few tries: a silent module costs about 90 ms
// instead of the port's 1.1 s, and a reply of the in-process simulator still
// starts well within it.
inline constexpr ReadTiming kShortTiming{
    {20, 1, 20, 0, 0},
    {3, 2, 1, 1},
    {0, 1, 1, 1},
};

// Simulated modules at a path and a line open on them.
struct SimulatedLine {
  std::unique_ptr<PtyLine> sim;
  corvane_line* line = nullptr;

  SimulatedLine() = default;
  SimulatedLine(const SimulatedLine&) = delete;
  SimulatedLine& operator=(const SimulatedLine&) = delete;
  ~SimulatedLine() { corvane_line_close(line); }  // before the modules go

  // Starts the modules linked at `path` and opens the line with `timing`.
  ::testing::AssertionResult Start(std::string path, PtyLineConfig config,
                                   const ReadTiming& timing = kPortReadTiming) {
    config.link = std::move(path);
    config.logLimit = 100000;
    sim = std::make_unique<PtyLine>(std::move(config));
    if (!sim->Start()) return ::testing::AssertionFailure() << sim->Error();
    int status = corvane_line_open(sim->LinkPath().c_str(), 9600, &line);
    if (status != CORVANE_OK)
      return ::testing::AssertionFailure() << "open: " << corvane_status_text(status);
    TestSeam::SetReadTiming(*line, timing);
    return ::testing::AssertionSuccess();
  }
};

inline size_t RequestsLogged(const PtyLine& sim) {
  size_t n = 0;
  for (const LogEntry& e : sim.Log()) n += e.kind == LogEntry::Kind::Request;
  return n;
}

// Waits until the modules have received a request since the log was cleared.
inline bool WaitForRequest(const PtyLine& sim) {
  return sim.WaitForLog(
      [](const std::vector<LogEntry>& log) {
        for (const LogEntry& e : log)
          if (e.kind == LogEntry::Kind::Request) return true;
        return false;
      },
      milliseconds(5000));
}

// A program run by the test, its output in a file; killed and reaped at the
// end of the test at the latest.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(SIGKILL); }

  bool Run(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only what is safe between fork and exec in a threaded process.
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (out >= 0) ::close(out);
    return pid_ > 0;
  }
  bool Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // Sends `signal` and waits for the end; the exit status as waitpid gives it.
  int Kill(int signal) {
    if (pid_ > 0) {
      ::kill(pid_, signal);
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// Polls `done` every 10 ms for up to `timeout`.
template <class Done>
bool WaitFor(Done done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    ::usleep(10 * 1000);
  }
  return true;
}

// One call's result with the wall time it took and the processor time the
// calling thread spent in it.
struct TimedCall {
  int status = 0;
  double wall = 0, cpu = 0;  // seconds

  template <class Call>
  explicit TimedCall(Call call) {
    const double cpuBefore = ThreadCpuSeconds();
    const auto before = Clock::now();
    status = call();
    wall = Seconds(Clock::now() - before);
    cpu = ThreadCpuSeconds() - cpuBefore;
  }
  // Waiting for a port that has gone must not cost the processor.
  ::testing::AssertionResult Idle() const {
    if (cpu <= 0.02 + 0.05 * wall) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cpu * 1000 << " ms CPU over " << wall * 1000 << " ms";
  }
};

}  // namespace corvane::lines
