// corvane-gateway: each controller line as a Modbus TCP server, for PLCs,
// HMIs and SCADA systems. See corvane-gateway --help and corvane-gateway(8).
#include <signal.h>

#include <cstdio>

#include "Gateway.h"
#include "Log.h"
#include "config/Options.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

using namespace corvane::gateway;

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> errors;
  if (!ParseOptions(argc, argv, options, errors)) {
    for (const std::string& error : errors) std::fprintf(stderr, "corvane-gateway: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("corvane-gateway %s\n", CORVANE_VERSION);
    return 0;
  }
  if (options.checkConfig) {
    PrintCheckedConfig(options);
    return 0;
  }

  // Blocked before any thread starts: only the gateway's signalfd takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply is an error return, not an end

  Log(std::string("starting, version ") + CORVANE_VERSION + ", " + std::to_string(options.lines.size()) +
      (options.lines.size() == 1 ? " line" : " lines"));
  Gateway gateway(options.lines, options.http);
  return gateway.Run(stopSignals);
}
