/*
 * Accepts Modbus TCP clients for one line and serves them on a thread each. Listen has to succeed
 * before Start, which launches the accept thread; that thread admits clients, evicts an idle one
 * when the server is full and joins those that have ended. Each client thread loops over receiving
 * a request, checking its frame and answering it. The client list and the closing of sockets are
 * guarded by clientsMutex_, and Stop wakes and joins the threads in order.
 */
#include "modbus/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "Log.h"
#include "modbus/Framing.h"
#include "modbus/Requests.h"

namespace corvane::gateway {

namespace {

// A client that does not take its replies is closed after this.
constexpr int kSendTimeoutS = 5;

// In nanoseconds: which of two connections is idle longer must not be a tie
// when both came within one millisecond.
int64_t Now() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The buffers start as "?" so that a failed lookup still gives printable text. An IPv6 host is put
// in brackets to keep its colons apart from the one before the port.
std::string AddressText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  char port[8] = "?";
  getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, port,
              sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  if (address.ss_family == AF_INET6) return std::string("[") + host + "]:" + port;
  return std::string(host) + ":" + port;
}

}  // namespace

Server::Server(const LineConfig& config, LineWorker& line, const std::atomic<bool>& stopping)
    : config_(config), line_(line), stopping_(stopping) {}

Server::~Server() {
  // The accept thread polls the listener and the wake pipe, so it must have ended before they are
  // closed.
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
  // The first address found is the one used. On a later failure the descriptor stays in listenFd_
  // for the destructor to close.
  listenFd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // An IPv6 listener takes IPv4 clients too ([::] is every address of both),
  // whatever net.ipv6.bindv6only says.
  int v6only = 0;
  bool ok = listenFd_ >= 0 &&
            ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            (found->ai_family != AF_INET6 ||
             ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) == 0) &&
            ::bind(listenFd_, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listenFd_, 128) == 0;
  freeaddrinfo(found);
  if (!ok || ::pipe2(wake_, O_CLOEXEC) != 0) {
    error = "cannot listen on " + where + ": " + std::strerror(errno);
    return false;
  }
  // Asks the socket for its address, because with a configured port of 0 the system picks the
  // port.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  address_ = AddressText(bound);
  return true;
}

void Server::Start() { acceptThread_ = std::thread([this] { AcceptLoop(); }); }

void Server::Stop() {
  // Makes a second call do nothing, such as the destructor's after an explicit Stop.
  if (std::exchange(stopped_, true)) return;
  if (wake_[1] >= 0) {
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
  }
  // Joined first, so that no client can be added while the list is walked below.
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    // A shut-down socket wakes its thread's wait.
    std::lock_guard lock(clientsMutex_);
    for (auto& client : clients_)
      if (client->fd >= 0) ::shutdown(client->fd, SHUT_RDWR);
  }
  // Joined without the mutex: a client thread takes it to close its socket, and holding it here
  // would block both for ever.
  for (auto& client : clients_) client->thread.join();
  clients_.clear();
}

void Server::AcceptLoop() {
  pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stopping_) {
    // The one-second limit lets ended clients be reaped and stopping_ be checked even when nobody
    // connects.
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
  PeerAddress address;
  if (!ToPeerAddress(peer, address)) return refuse("not an IP address");
  if (!config_.allow.Allows(peer)) return refuse("not in the allow-list");
  // Held until the new client is in the list with its thread started, so the room found by
  // MakeRoom is still there when it is taken.
  std::lock_guard lock(clientsMutex_);
  if (std::string why = MakeRoom(address); !why.empty()) return refuse(why);

  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  timeval sendTimeout{kSendTimeoutS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  Log(line_.name() + ": client " + who + " connected");
  auto client = std::make_unique<Client>();
  client->fd = fd;
  client->peer = who;
  client->address = address;
  client->idleSince = Now();
  // The list holds pointers, so this reference stays good for the thread when the list grows or
  // other clients are erased.
  Client& started = *client;
  clients_.push_back(std::move(client));
  started.thread = std::thread([this, &started] { Serve(started); });
}

// Returns an empty string when the newcomer may stay, else the reason to refuse it. The caller
// must hold clientsMutex_. With 8 places and 8 active clients, the one idle longest is marked
// replaced; it no longer counts, so the newcomer becomes the eighth.
std::string Server::MakeRoom(const PeerAddress& peer) {
  int active = 0, fromPeer = 0;
  Client* idlest = nullptr;
  for (auto& client : clients_) {
    if (client->done || client->replaced || client->fd < 0) continue;  // gone, or going
    ++active;
    fromPeer += client->address == peer;
    if (!client->busy && (!idlest || client->idleSince < idlest->idleSince)) idlest = client.get();
  }
  // Tested before any eviction, so an address at its own limit cannot push out another client.
  if (fromPeer >= config_.maxClientsPerPeer)
    return "already " + std::to_string(fromPeer) + " clients from its address";
  if (active < config_.maxClients) return "";
  if (!idlest) return "already " + std::to_string(config_.maxClients) + " clients, all busy";
  // Its thread sees the end of its stream and closes it.
  idlest->replaced = true;
  ::shutdown(idlest->fd, SHUT_RDWR);
  return "";
}

int Server::Clients() {
  std::lock_guard lock(clientsMutex_);
  int active = 0;
  // An evicted client is still counted until its thread has finished.
  for (const auto& client : clients_) active += !client->done;
  return active;
}

// Joining under the mutex cannot deadlock, because a client sets done after it has released the
// mutex for the last time.
void Server::Reap() {
  std::lock_guard lock(clientsMutex_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (!(*it)->done) {
      ++it;
      continue;
    }
    (*it)->thread.join();
    it = clients_.erase(it);
  }
}

void Server::Serve(Client& client) {
  modbus_t* ctx = modbus_new_tcp(nullptr, 0);
  modbus_mapping_t* reply = NewReplyMapping();
  std::string why;
  if (!ctx || !reply) {
    why = "out of memory";
  } else {
    modbus_set_socket(ctx, client.fd);
  }
  // A timeout of 0 or less becomes -1, which makes poll wait without limit.
  const int idleMs = config_.idleTimeoutS > 0 ? config_.idleTimeoutS * 1000 : -1;
  auto request = std::make_unique<Adu>();
  while (why.empty()) {
    // Busy is set as soon as something arrives, which keeps MakeRoom from choosing this client in
    // the middle of a request.
    Received got = ReceiveRequest(client.fd, idleMs, *request, [&client] { client.busy = true; });
    // Stopping and replacement are tested first, because both shut the socket down and would
    // otherwise be logged as closed by the client.
    if (stopping_) {
      why = "stopping";
    } else if (client.replaced) {
      why = "its place taken by a new client, it being idle longest";
    } else if (got == Received::kIdle) {
      why = "idle for " + std::to_string(config_.idleTimeoutS) + " s";
    } else if (got == Received::kRequest) {
      // Framing faults are the front end's; the rest is the request's handler's.
      int answered = 0;
      // A request with a bad frame is answered with an exception and the connection stays open; a
      // failed send ends it.
      if (int code = FramingException(*request)) answered = SendException(client.fd, *request, code) ? 0 : -1;
      else answered = AnswerRequest(ctx, reply, request->bytes, request->length, config_, line_);
      if (answered < 0) why = "the reply could not be sent";
    } else if (got != Received::kSkip) {
      why = Describe(got);
    }
    // The time is set before busy is cleared: a client seen as free with its old time would look
    // idle for longer than it was.
    client.idleSince = Now();
    client.busy = false;
  }
  Log(line_.name() + ": client " + client.peer + " closed (" + why + ")");
  if (reply) modbus_mapping_free(reply);
  if (ctx) modbus_free(ctx);  // frees the context only: the socket is ours
  {
    // Closed at once, not when the thread is reaped: the peer sees its end now.
    std::lock_guard lock(clientsMutex_);
    ::close(client.fd);
    // Cleared under the same lock as the close, so that Stop and MakeRoom cannot shut down a
    // descriptor number the system has since given to another socket.
    client.fd = -1;
  }
  // Comes last, since Reap may join the thread and destroy the client as soon as this is set.
  client.done = true;
}

}  // namespace corvane::gateway
