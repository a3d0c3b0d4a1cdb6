/*
 * Serves all lines in one process. The constructor builds a Served for each configured line, and
 * Run binds their listeners, starts HTTP if enabled, then starts the Modbus servers and line
 * workers. After that Run sleeps in poll on two descriptors: the stop signals and an eventfd that
 * a line writes to once it is served. The flag stopping_ is shared by reference with each worker
 * and server, and Stop sets it before it wakes and joins them.
 */
#include "Gateway.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Log.h"

#ifdef CORVANE_GATEWAY_SYSTEMD
#include <systemd/sd-daemon.h>
#else
static int sd_notify(int, const char*) { return 0; }
// Returning 0 leaves the watchdog off, so Run waits in poll without a timeout.
static int sd_watchdog_enabled(int, uint64_t*) { return 0; }
#endif

namespace corvane::gateway {

// The callback uses server, which is constructed after line, so it must not run before this
// constructor is done.
Gateway::Served::Served(const LineConfig& lineConfig, std::atomic<bool>& stopping, int notices)
    : config(lineConfig),
      line(config, stopping,
           [this, notices] {
             Log("serving " + line.name() + " on " + server.address());
             uint64_t one = 1;
             (void)!::write(notices, &one, sizeof one);
           }),
      server(config, line, stopping) {}

Gateway::Gateway(const std::vector<LineConfig>& lines, const HttpConfig& http) : httpConfig_(http) {
  notices_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Each Served holds references into itself, so it lives on the heap and keeps its address when
  // the vector grows.
  for (const LineConfig& config : lines) lines_.push_back(std::make_unique<Served>(config, stopping_, notices_));
}

Gateway::~Gateway() {
  Stop();
  // The callbacks write to notices_, so the lines must be gone before that descriptor is closed.
  lines_.clear();
  if (notices_ >= 0) ::close(notices_);
}

int Gateway::Run(const sigset_t& stopSignals) {
  int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0 || notices_ < 0) {
    Log(std::string("cannot wait for signals: ") + std::strerror(errno));
    return 1;
  }
  for (auto& served : lines_) {
    std::string error;
    if (!served->server.Listen(error)) {
      Log(served->line.name() + ": " + error);
      ::close(signals);
      return 1;
    }
  }
  if (httpConfig_.enabled) {
    std::vector<HttpLine> lines;
    for (auto& served : lines_)
      lines.push_back({static_cast<int>(lines.size()) + 1, served->config, served->line, served->server,
                       served->server.address()});
    http_ = std::make_unique<HttpServer>(httpConfig_, std::move(lines), stopping_);
    std::string error;
    if (!http_->Start(error)) {
      Log(error);
      ::close(signals);
      return 1;
    }
  }
  // Clients are taken at once: until its line is served, a request gets 0A
  // (HTTP: 503).
  for (auto& served : lines_) {
    served->server.Start();
    served->line.Start();
  }

  uint64_t watchdogUs = 0;
  if (sd_watchdog_enabled(0, &watchdogUs) <= 0) watchdogUs = 0;
  // Half the watchdog interval, in milliseconds: 30000000 us gives a tick of 15000 ms. With no
  // watchdog, -1 waits without limit.
  const int tickMs = watchdogUs ? static_cast<int>(watchdogUs / 2000) : -1;
  bool ready = false;
  for (;;) {
    // Built anew on each pass, so revents are zero when a signal interrupts poll.
    pollfd waits[2] = {{signals, POLLIN, 0}, {notices_, POLLIN, 0}};
    if (::poll(waits, 2, tickMs) < 0 && errno != EINTR) {
      Log(std::string("stopping: ") + std::strerror(errno));
      break;
    }
    if (waits[0].revents & POLLIN) {
      signalfd_siginfo info{};
      (void)!::read(signals, &info, sizeof info);
      Log(info.ssi_signo == SIGTERM ? "stopping (SIGTERM)" : "stopping (SIGINT)");
      break;
    }
    if (waits[1].revents & POLLIN) {
      // One read resets the counter, so notices from several lines may merge into one. That is why
      // AllServed asks the lines and nothing is counted here.
      uint64_t count = 0;
      (void)!::read(notices_, &count, sizeof count);
    }
    if (!ready && AllServed()) {
      ready = true;
      sd_notify(0, "READY=1\nSTATUS=serving every line");
    }
    // A line whose thread hangs stops the messages: systemd restarts us.
    if (watchdogUs && AllProgressing()) sd_notify(0, "WATCHDOG=1");
  }
  sd_notify(0, "STOPPING=1");
  ::close(signals);
  Stop();
  Log("stopped");
  return 0;
}

bool Gateway::AllServed() const {
  for (const auto& served : lines_)
    if (!served->line.Served()) return false;
  return true;
}

bool Gateway::AllProgressing() const {
  const auto now = LineWorker::Clock::now();
  for (const auto& served : lines_)
    if (!served->line.Progressing(now)) return false;
  return true;
}

// Run calls this at its end and the destructor calls it again, so the steps must bear repeating.
void Gateway::Stop() {
  stopping_ = true;
  // Each line ends its exchange in flight and answers what is queued
  // without sending it; then the connections close.
  for (auto& served : lines_) served->line.Wake();
  // Joined only after all lines are woken, so that they wind down side by side.
  for (auto& served : lines_) served->line.Join();
  for (auto& served : lines_) served->server.Stop();
  if (http_) http_->Stop();
}

}  // namespace corvane::gateway
