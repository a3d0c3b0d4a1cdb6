#include "modbus/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Log.h"
#include "modbus/Requests.h"

namespace corvane::gateway {

namespace {

// A request's bytes may not come further apart than this: a client that
// stops half-way is closed.
constexpr int kByteTimeoutS = 1;
// A client that does not take its replies is closed after this.
constexpr int kSendTimeoutS = 5;

std::string AddressText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  char port[8] = "?";
  getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, port,
              sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  if (address.ss_family == AF_INET6) return std::string("[") + host + "]:" + port;
  return std::string(host) + ":" + port;
}

// Reads exactly `count` bytes, each within the byte timeout.
bool ReadAll(int fd, uint8_t* data, int count) {
  while (count > 0) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, kByteTimeoutS * 1000) <= 0) return false;
    ssize_t n = ::recv(fd, data, static_cast<size_t>(count), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<int>(n);
  }
  return true;
}

}  // namespace

Server::Server(const LineConfig& config, LineWorker& line, const std::atomic<bool>& stopping)
    : config_(config), line_(line), stopping_(stopping) {}

Server::~Server() {
  Stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool Server::Listen(std::string& error) {
  std::string where = config_.listenHost + ":" + std::to_string(config_.listenPort);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port = std::to_string(config_.listenPort);
  if (int rc = getaddrinfo(config_.listenHost.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot listen on " + where + ": " + gai_strerror(rc);
    return false;
  }
  listenFd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  bool ok = listenFd_ >= 0 &&
            ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::bind(listenFd_, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listenFd_, 128) == 0;
  freeaddrinfo(found);
  if (!ok || ::pipe2(wake_, O_CLOEXEC) != 0) {
    error = "cannot listen on " + where + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  address_ = AddressText(bound);
  return true;
}

void Server::Start() { acceptThread_ = std::thread([this] { AcceptLoop(); }); }

void Server::Stop() {
  if (std::exchange(stopped_, true)) return;
  if (wake_[1] >= 0) {
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    // A shut-down socket wakes its thread's wait; the fd stays open (and
    // so cannot be reused) until the thread is joined.
    std::lock_guard lock(clientsMutex_);
    for (auto& client : clients_) ::shutdown(client->fd, SHUT_RDWR);
  }
  for (auto& client : clients_) client->thread.join();
  for (auto& client : clients_) ::close(client->fd);
  clients_.clear();
}

void Server::AcceptLoop() {
  pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stopping_) {
    int ready = ::poll(waits, 2, 1000);
    Reap();
    if (ready < 0 && errno != EINTR) break;
    if (waits[1].revents) break;
    if (waits[0].revents & POLLIN) Accept();
  }
}

void Server::Accept() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) {
      Log(line_.name() + ": cannot take a client: " + std::strerror(errno));
      ::usleep(100 * 1000);  // the backlog waits instead of a busy loop
    }
    return;
  }
  std::string who = AddressText(peer);
  auto refuse = [&](const std::string& why) {
    ::close(fd);
    Log(line_.name() + ": client " + who + " refused (" + why + ")");
  };
  if (!config_.allow.Allows(peer)) return refuse("not in the allow-list");
  // libmodbus waits for a request with select().
  if (fd >= FD_SETSIZE) return refuse("too many open files");
  std::lock_guard lock(clientsMutex_);
  if (ActiveLocked() >= config_.maxClients)
    return refuse("already " + std::to_string(config_.maxClients) + " clients");

  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  timeval sendTimeout{kSendTimeoutS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  Log(line_.name() + ": client " + who + " connected");
  auto client = std::make_unique<Client>();
  client->fd = fd;
  client->peer = who;
  Client& started = *client;
  clients_.push_back(std::move(client));
  started.thread = std::thread([this, &started] { Serve(started); });
}

int Server::ActiveLocked() const {
  int active = 0;
  for (const auto& client : clients_) active += !client->done;
  return active;
}

int Server::Clients() {
  std::lock_guard lock(clientsMutex_);
  return ActiveLocked();
}

void Server::Reap() {
  std::lock_guard lock(clientsMutex_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (!(*it)->done) {
      ++it;
      continue;
    }
    (*it)->thread.join();
    ::close((*it)->fd);
    it = clients_.erase(it);
  }
}

void Server::Serve(Client& client) {
  modbus_t* ctx = modbus_new_tcp(nullptr, 0);
  modbus_mapping_t* reply = NewReplyMapping();
  std::string why = "closed by the client";
  if (!ctx || !reply) {
    why = "out of memory";
  } else {
    modbus_set_socket(ctx, client.fd);
    modbus_set_byte_timeout(ctx, kByteTimeoutS, 0);
    modbus_set_indication_timeout(ctx, kByteTimeoutS, 0);
  }
  const int idleMs = config_.idleTimeoutS > 0 ? config_.idleTimeoutS * 1000 : -1;
  uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
  while (ctx && reply) {
    pollfd wait{client.fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, idleMs);
    if (ready < 0 && errno == EINTR) continue;
    if (stopping_) {
      why = "stopping";
      break;
    }
    if (ready == 0) {
      why = "idle for " + std::to_string(config_.idleTimeoutS) + " s";
      break;
    }
    int length = modbus_receive(ctx, request);
    if (length < 0) {
      if (errno == ETIMEDOUT) why = "an incomplete request";
      else if (errno == EMBBADDATA) why = "an oversized request";
      break;
    }
    if (length == 0) continue;
    // libmodbus sizes a frame by its function code; the MBAP length says
    // what the client sent, also for functions libmodbus does not know.
    int sent = 6 + MODBUS_GET_INT16_FROM_INT8(request, 4);
    if (sent > MODBUS_TCP_MAX_ADU_LENGTH) {
      why = "an oversized request";
      break;
    }
    if (sent < length) {
      why = "a request longer than its header says";
      break;
    }
    if (sent > length && !ReadAll(client.fd, request + length, sent - length)) {
      why = "an incomplete request";
      break;
    }
    if (AnswerRequest(ctx, reply, request, sent, config_, line_) < 0) {
      why = "the reply could not be sent";
      break;
    }
  }
  Log(line_.name() + ": client " + client.peer + " closed (" + why + ")");
  if (reply) modbus_mapping_free(reply);
  if (ctx) modbus_free(ctx);  // the socket is closed by Reap or Stop
  client.done = true;
}

}  // namespace corvane::gateway
