// corvane-gateway: each controller line as a Modbus TCP server, for PLCs,
// HMIs and SCADA systems. See corvane-gateway --help and corvane-gateway(8).
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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

  // Blocked before any thread starts, so that only sigtimedwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply is an error return, not an end

  Log(std::string("starting, version ") + CORVANE_VERSION + ", " + std::to_string(options.lines.size()) +
      (options.lines.size() == 1 ? " line" : " lines"));
  std::vector<std::unique_ptr<Gateway>> gateways;
  for (const LineConfig& line : options.lines) gateways.push_back(std::make_unique<Gateway>(line));
  // Lines start at once: a scan can take half a minute.
  std::atomic<bool> failed{false};
  std::vector<std::thread> starts;
  for (auto& gateway : gateways)
    starts.emplace_back([&failed, &gateway] {
      if (!gateway->Start()) failed = true;
    });

  int exitCode = 0;
  for (;;) {
    timespec tick{0, 200 * 1000 * 1000};
    int signal = sigtimedwait(&stopSignals, nullptr, &tick);
    if (signal > 0) {
      Log(signal == SIGTERM ? "stopping (SIGTERM)" : "stopping (SIGINT)");
      break;
    }
    if (failed) {
      Log("stopping: a line could not be served");
      exitCode = 1;
      break;
    }
  }
  for (auto& gateway : gateways) gateway->RequestStop();
  for (std::thread& start : starts) start.join();
  for (auto& gateway : gateways) gateway->Stop();
  gateways.clear();
  Log("stopped");
  return exitCode;
}
