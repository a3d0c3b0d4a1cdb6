// The TCP side of one line: its listener, and a thread per client (up to
// the line's limit), so that a slow or hostile client holds up only itself.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config/Options.h"
#include "line/LineWorker.h"

namespace corvane::gateway {

class Server {
 public:
  // `stopping`: the gateway's stop flag; Stop after setting it.
  Server(const LineConfig& config, LineWorker& line, const std::atomic<bool>& stopping);
  ~Server();  // Stop
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; false with the reason in `error`.
  bool Listen(std::string& error);
  // ADDR:PORT as bound (the real port when 0 was asked).
  const std::string& address() const { return address_; }
  // Takes clients from now on.
  void Start();
  // Connections open now.
  int Clients();
  // Closes the listener and every connection; returns when their threads have.
  void Stop();

 private:
  struct Client {
    int fd;
    std::string peer;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void AcceptLoop();
  void Accept();
  void Serve(Client& client);
  void Reap();
  int ActiveLocked() const;  // with clientsMutex_ held  // joins the clients that are done

  const LineConfig& config_;
  LineWorker& line_;
  std::string address_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};  // a byte here ends the accept loop
  const std::atomic<bool>& stopping_;
  bool stopped_ = false;
  std::thread acceptThread_;
  std::mutex clientsMutex_;
  std::list<std::unique_ptr<Client>> clients_;
};

}  // namespace corvane::gateway
