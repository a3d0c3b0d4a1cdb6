// The TCP stream backend on POSIX: BSD sockets.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "PosixWait.h"
#include "TcpStream.h"

namespace corvane::serial::tcp {
namespace {

using posix::Clock;
using posix::WaitUntil;
using std::chrono::milliseconds;

}  // namespace

// Tries the resolved addresses in order and returns the first socket that connects. timeoutMs
// starts afresh for each address, so at 2000 two silent ones take about 4000 ms.
Handle Connect(const std::string& host, const std::string& service, int timeoutMs, int* error) {
  int ignored;
  int& failure = error ? *error : ignored;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    failure = EHOSTUNREACH;
    return kNoHandle;
  }
  // Each failed address overwrites this, so the caller sees the last failure. It is not cleared on
  // success: the returned handle, not *error, tells the outcome.
  failure = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking from the start, so that connect returns at once and the wait below can be
    // bounded.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    int connectError = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      connectError = errno;
      // The attempt goes on in the background. SO_ERROR then replaces EINPROGRESS with the
      // outcome, 0 when connected.
      if (connectError == EINPROGRESS) {
        short revents = WaitUntil(fd, POLLOUT, Clock::now() + milliseconds(timeoutMs));
        socklen_t length = sizeof connectError;
        if (revents == 0)
          connectError = ETIMEDOUT;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &connectError, &length) != 0)
          connectError = errno;
      }
    }
    if (connectError == 0) {
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // frames are a few bytes
      ::freeaddrinfo(found);
      return fd;
    }
    ::close(fd);
    failure = connectError;
  }
  ::freeaddrinfo(found);
  return kNoHandle;
}

int Read(Handle s, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
         bool* lost) {
  return posix::PolledRead(s, buffer, n, timeouts, ahead, lost);
}

int Write(Handle fd, const uint8_t* bytes, int n, int* error) {
  return posix::WriteAll(fd, bytes, n, error, [fd](const uint8_t* from, size_t count) {
    // With MSG_NOSIGNAL a closed connection comes back as an errno value.
    return ::send(fd, from, count, MSG_NOSIGNAL);
  });
}

void DiscardInput(Handle s) {
  uint8_t sink[512];
  // At most 64 * 512 = 32768 bytes, so a peer that keeps sending cannot hold the caller here.
  for (int i = 0; i < 64; ++i) {
    ssize_t r = ::recv(s, sink, sizeof sink, MSG_DONTWAIT);
    if (r <= 0) return;
  }
}

void Close(Handle s) {
  if (s >= 0) ::close(s);
}

}  // namespace corvane::serial::tcp
