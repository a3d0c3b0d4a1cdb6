// corvane-sim: a simulated line of controller modules for the library, the
// program and users without hardware.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "sim/Options.h"

using namespace corvane::sim;

namespace {

// How long --daemon waits for the line to come up before it gives up.
constexpr int kDaemonStartMs = 10000;

// --daemon: the caller returns once the link is there, so that a script's
// next command finds the port (a shell's & returns before the link exists).
// Returns -1 in the process that serves the line, with `ready` the pipe
// end to tell the caller on; else the caller's exit status.
int Detach(int& ready) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    std::perror("corvane-sim: pipe");
    return 1;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("corvane-sim: fork");
    return 1;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::setsid();  // no terminal of the caller's, so its hangup does not stop the line
    ready = pipeFds[1];
    return -1;
  }
  ::close(pipeFds[1]);
  pollfd p{pipeFds[0], POLLIN, 0};
  const bool answered = ::poll(&p, 1, kDaemonStartMs) == 1;
  char byte = 0;
  const bool up = answered && ::read(pipeFds[0], &byte, 1) == 1;
  ::close(pipeFds[0]);
  if (up) {
    std::printf("%d\n", static_cast<int>(pid));
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // The pipe closed without a word: the line failed, and said why.
  if (!answered) ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (answered && WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "corvane-sim: the line did not come up within %d s\n", kDaemonStartMs / 1000);
  return 1;
}

// The served line's standard streams, once the caller has returned: its
// output (the log with -v) is standard error, nothing holds the caller's
// stdout open.
void LeaveCallersStreams(bool keepStderr) {
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  if (!keepStderr) ::dup2(null, STDERR_FILENO);
  ::close(null);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl;
  std::string error;
  if (!ParseCommandLine(argc - 1, argv + 1, cl, error)) {
    std::fprintf(stderr, "corvane-sim: %s\nTry 'corvane-sim --help'.\n", error.c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  int ready = -1;
  if (cl.daemon) {
    if (int status = Detach(ready); status >= 0) return status;
  }
  // Blocked before the line's thread exists, so only sigwait below sees them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  if (cl.verbose) {
    FILE* log = cl.daemon ? stderr : stdout;
    cl.config.onLog = [log](const LogEntry& e) {
      std::fprintf(log, "%s\n", e.ToString().c_str());
      std::fflush(log);
    };
  }
  PtyLine line(cl.config);
  if (!line.Start()) {
    std::fprintf(stderr, "corvane-sim: %s\n", line.Error().c_str());
    return 1;
  }
  std::string ids;
  for (const ModuleState& m : line.Modules())
    ids += (ids.empty() ? "" : ",") + std::to_string(m.id);
  std::fprintf(stderr, "corvane-sim: modules %s on %s (%s); %s\n", ids.c_str(),
               line.LinkPath().c_str(), line.SlavePath().c_str(),
               cl.daemon ? "SIGTERM stops" : "Ctrl-C stops");
  if (ready >= 0) {
    LeaveCallersStreams(cl.verbose);
    (void)!::write(ready, "1", 1);
    ::close(ready);
  }

  int signal = 0;
  sigwait(&stops, &signal);
  line.Stop();
  return 0;
}
