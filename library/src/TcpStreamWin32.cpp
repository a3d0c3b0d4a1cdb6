// The TCP stream backend on Windows: Winsock.
#include "Win32Support.h"
#include "TcpStream.h"

#include <chrono>
#include <string>

#include "TimedRead.h"

namespace corvane::serial::tcp {
namespace {

using win32::AsSocket;
using win32::Clock;
using win32::ErrnoOf;
using win32::kWriteStallMs;
using win32::MsUntil;
using win32::SleepUntil;

// The static runs WSAStartup once, even when threads arrive together. A failure is remembered too:
// later calls return false without trying again.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

Handle Connect(const std::string& host, const std::string& service, int timeoutMs, int* error) {
  int ignored;
  int& failure = error ? *error : ignored;
  // Must come before getaddrinfo, which fails until Winsock is started.
  if (!StartWinsock()) {
    failure = EIO;
    return kNoHandle;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    failure = EHOSTUNREACH;
    return kNoHandle;
  }
  // Overwritten by each address that fails, so the last failure is reported. A successful connect
  // leaves it set, so callers must go by the handle.
  failure = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      failure = ErrnoOf(static_cast<DWORD>(::WSAGetLastError()));
      continue;
    }
    // Set before connect, which would otherwise block for the system's own timeout. Read, Write
    // and DiscardInput also rely on this mode.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    int connectError = 0;
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      connectError = ::WSAGetLastError();
      // The connect is still under way. Once the poll reports an event, SO_ERROR overwrites
      // connectError, with 0 for a connection made.
      if (connectError == WSAEWOULDBLOCK) {
        WSAPOLLFD p{s, POLLWRNORM, 0};
        int r = ::WSAPoll(&p, 1, timeoutMs);
        int length = sizeof connectError;
        if (r == 0)
          connectError = WSAETIMEDOUT;
        else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&connectError),
                              &length) != 0)
          connectError = ::WSAGetLastError();
      }
    }
    if (connectError == 0) {
      BOOL on = TRUE;  // frames are a few bytes
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      ::freeaddrinfo(found);
      return static_cast<Handle>(s);
    }
    ::closesocket(s);
    failure = ErrnoOf(static_cast<DWORD>(connectError));
  }
  ::freeaddrinfo(found);
  return kNoHandle;
}

// Supplies TimedRead with the socket's way to wait, to read once and to sleep.
int Read(Handle handle, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
         bool* lost) {
  SOCKET s = AsSocket(handle);
  auto wait = [s](Clock::time_point deadline) {
    WSAPOLLFD p{s, POLLRDNORM, 0};
    // The time left is worked out anew at each call, so repeated waits share one deadline.
    int r = ::WSAPoll(&p, 1, MsUntil(deadline));
    if (r == 0) return Readiness::TimedOut;
    if (r < 0) return Readiness::Gone;
    // Data counts before a hang-up: with both flagged, the socket is still readable and its last
    // bytes can be fetched.
    return (p.revents & POLLRDNORM) ? Readiness::Readable : Readiness::Gone;
  };
  auto readOnce = [s](uint8_t* into, int want) {
    int r = ::recv(s, reinterpret_cast<char*>(into), want, 0);
    if (r > 0) return r;
    // The two cases must stay apart: 0 means nothing has come yet, -1 means the stream has ended
    // or failed.
    return r < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;  // 0: closed by the peer
  };
  return TimedRead(buffer, n, timeouts, ahead, lost, wait, readOnce, SleepUntil);
}

// Loops because send may take only part: if it takes 6 of 10 bytes, the next call sends 4 from
// bytes + 6. *error is set only when the write stops short.
int Write(Handle fd, const uint8_t* bytes, int n, int* error) {
  if (n <= 0) return 0;
  int written = 0;
  while (written < n) {
    int r = ::send(AsSocket(fd), reinterpret_cast<const char*>(bytes + written), n - written, 0);
    if (r > 0) {
      written += r;
      continue;
    }
    int e = ::WSAGetLastError();
    if (r < 0 && e == WSAEWOULDBLOCK) {
      WSAPOLLFD p{AsSocket(fd), POLLWRNORM, 0};
      // The limit restarts at each wait. It bounds one stall, not the whole write, which may take
      // longer while the peer keeps accepting bytes.
      int ready = ::WSAPoll(&p, 1, static_cast<int>(kWriteStallMs));
      if (ready > 0 && (p.revents & POLLWRNORM)) continue;
      if (error) *error = ready == 0 ? ETIMEDOUT : ECONNRESET;
      break;
    }
    // WSAGetLastError describes a failed call only, so a send that returned 0 gets a plain EIO.
    if (error) *error = r < 0 ? ErrnoOf(static_cast<DWORD>(e)) : EIO;
    break;
  }
  return written;
}

void DiscardInput(Handle s) {
  // The socket is non-blocking: this reads what it holds, a bounded amount.
  char sink[512];
  // Stops after 64 * 512 = 32768 bytes even if more keeps arriving.
  for (int i = 0; i < 64; ++i) {
    if (::recv(AsSocket(s), sink, sizeof sink, 0) <= 0) return;
  }
}

void Close(Handle s) {
  if (s != kNoHandle) ::closesocket(AsSocket(s));
}

}  // namespace corvane::serial::tcp
