// The gateway: every line with its Modbus server, the threads that serve
// them, and the one flag that stops them all.
#pragma once

#include <signal.h>

#include <atomic>
#include <memory>
#include <vector>

#include "config/Options.h"
#include "http/HttpServer.h"
#include "line/LineWorker.h"
#include "modbus/Server.h"

namespace corvane::gateway {

class Gateway {
 public:
  Gateway(const std::vector<LineConfig>& lines, const HttpConfig& http);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Binds every listener (a taken address fails at once), starts every
  // line, tells systemd when all are served and that they make progress,
  // and serves until one of `stopSignals` (blocked in every thread) comes.
  // The exit status.
  int Run(const sigset_t& stopSignals);

 private:
  struct Served {
    Served(const LineConfig& config, std::atomic<bool>& stopping, int notices);
    LineConfig config;
    LineWorker line;
    Server server;
  };
  bool AllServed() const;
  bool AllProgressing() const;
  void Stop();

  std::atomic<bool> stopping_{false};
  int notices_ = -1;  // eventfd: a line is served
  std::vector<std::unique_ptr<Served>> lines_;
  HttpConfig httpConfig_;
  std::unique_ptr<HttpServer> http_;  // none with --http off
};

}  // namespace corvane::gateway
