// corvane-sim: a simulated line of controller modules for the library, the
// program and users without hardware.
#include <signal.h>

#include <cstdio>

#include "sim/Options.h"

using namespace corvane::sim;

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
  // Blocked before the line's thread exists, so only sigwait below sees them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  if (cl.verbose)
    cl.config.onLog = [](const LogEntry& e) {
      std::printf("%s\n", e.ToString().c_str());
      std::fflush(stdout);
    };
  PtyLine line(cl.config);
  if (!line.Start()) {
    std::fprintf(stderr, "corvane-sim: %s\n", line.Error().c_str());
    return 1;
  }
  std::string ids;
  for (const ModuleState& m : line.Modules())
    ids += (ids.empty() ? "" : ",") + std::to_string(m.id);
  std::fprintf(stderr, "corvane-sim: modules %s on %s (%s); Ctrl-C stops\n", ids.c_str(),
               line.LinkPath().c_str(), line.SlavePath().c_str());

  int signal = 0;
  sigwait(&stops, &signal);
  line.Stop();
  return 0;
}
