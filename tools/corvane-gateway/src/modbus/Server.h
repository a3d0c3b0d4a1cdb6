// The TCP side of one line: its listener, and a thread per client (up to
// the line's limit, and a limit per client address), so that a slow or
// hostile client holds up only itself. At the limit a new client takes the
// place of the one idle longest.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config/AllowList.h"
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
    int fd;  // -1 once closed; changed and shut down under clientsMutex_
    std::string peer;
    PeerAddress address;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> replaced{false};  // its place given to a newer client
    std::atomic<bool> busy{false};      // between a request's first byte and its answer
    std::atomic<int64_t> idleSince{0};  // steady clock, since its last answer (or its accept)
  };
  void AcceptLoop();
  void Accept();
  // With clientsMutex_ held: why `peer` may not connect now, or "" (a place
  // made free when needed).
  std::string MakeRoom(const PeerAddress& peer);
  void Serve(Client& client);
  void Reap();  // joins the clients that are done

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
