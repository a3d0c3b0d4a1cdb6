// One line served: its worker (port, image, poll) and its Modbus server.
#pragma once

#include <atomic>
#include <mutex>

#include "config/Options.h"
#include "line/LineWorker.h"
#include "modbus/Server.h"

namespace corvane::gateway {

class Gateway {
 public:
  explicit Gateway(const LineConfig& config);

  // Opens the line, listens, fills the image, then serves and says so.
  // false (the reason told on stderr) when the line or the address fails.
  bool Start();
  // Makes a running Start return soon; call Stop after it has.
  void RequestStop();
  void Stop();

 private:
  LineConfig config_;
  LineWorker line_;
  Server server_;
  std::mutex startMutex_;
  std::atomic<bool> stopping_{false};
};

}  // namespace corvane::gateway
