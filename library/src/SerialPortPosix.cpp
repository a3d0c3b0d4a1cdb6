// POSIX transport: termios terminals and TCP sockets.
#include "SerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "TimedRead.h"

namespace corvane::serial {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longest a write waits for the device to take more bytes. A frame is a few
// bytes, so a device that takes none for this long is gone or stuck.
constexpr int kWriteStallMs = 1000;

struct SpeedEntry {
  int baud;
  speed_t speed;
};
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedOf(int baud, speed_t* speed) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.baud == baud) {
      *speed = e.speed;
      return true;
    }
  }
  return false;
}

// Waits for fd to become ready for `events`, at most until `deadline`.
// Returns the revents (0 on timeout).
short WaitUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = deadline - Clock::now();
    if (left < Clock::duration::zero()) left = Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{fd, events, 0};
    int r = ppoll(&p, 1, &ts, nullptr);
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) return POLLERR;
  }
}

// USB adapters hold short replies back for their latency timer (16 ms on
// FTDI chips) unless asked for low latency. Devices without the request
// (pseudo-terminals) are left as they are.
void RequestLowLatency(int fd) {
  serial_struct ss{};
  if (::ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY)) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  ::ioctl(fd, TIOCSSERIAL, &ss);
}

void SleepUntil(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left > Clock::duration::zero())
    SleepMs(static_cast<int>(std::chrono::ceil<milliseconds>(left).count()));
}

}  // namespace

int Open(const std::string& device, int* error) {
  int ignored;
  int& failure = error ? *error : ignored;
  if (device.empty()) {
    failure = ENOENT;
    return kNoHandle;
  }
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure = errno == EBUSY ? EWOULDBLOCK : errno;  // EBUSY: TIOCEXCL of another
    return kNoHandle;
  }
  // TIOCEXCL keeps ordinary users out; root ignores it, so the lock that
  // well-behaved programs honour is what makes the port ours.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure = errno;
    ::close(fd);
    return kNoHandle;
  }
  ::ioctl(fd, TIOCEXCL);
  return fd;
}

int OpenTcp(const std::string& host, const std::string& service, int timeoutMs, int* error) {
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
  failure = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    int connectError = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      connectError = errno;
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

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

static_assert(sizeof(termios) <= sizeof(SavedTerminal::settings));

bool Configure(int fd, int baud, SavedTerminal& saved) {
  speed_t speed;
  if (!::isatty(fd) || !SpeedOf(baud, &speed)) return false;
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  if (!saved.valid) {
    std::memcpy(saved.settings, &t, sizeof t);
    saved.valid = true;
  }
  ::cfmakeraw(&t);
  // cfmakeraw leaves these as they were.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  termios applied{};
  if (::tcgetattr(fd, &applied) != 0 || ::cfgetospeed(&applied) != speed) return false;
  // The protocol uses no handshake lines; a pseudo-terminal has none at all.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
  RequestLowLatency(fd);
  return true;
}

void Purge(int fd) { ::tcflush(fd, TCIOFLUSH); }

void DiscardInput(int fd) {
  if (::tcflush(fd, TCIFLUSH) == 0) return;
  // A socket: read what it holds without waiting, a bounded amount.
  uint8_t sink[512];
  for (int i = 0; i < 64; ++i) {
    ssize_t r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (r <= 0) return;
  }
}

void Close(int fd, const SavedTerminal& saved, bool) {
  if (fd < 0) return;
  if (saved.valid) {
    termios t;
    std::memcpy(&t, saved.settings, sizeof t);
    ::tcsetattr(fd, TCSANOW, &t);  // not TCSADRAIN: a stuck device must not hold the close
  }
  // Without this a pseudo-terminal whose other end stays open could not be
  // opened again by an ordinary user.
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

int Read(int fd, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
         bool* lost, bool) {
  auto wait = [fd](Clock::time_point deadline) {
    short revents = WaitUntil(fd, POLLIN, deadline);
    if (revents == 0) return Readiness::TimedOut;
    return (revents & POLLIN) ? Readiness::Readable : Readiness::Gone;
  };
  auto readOnce = [fd](uint8_t* into, int want) {
    ssize_t r = ::read(fd, into, static_cast<size_t>(want));
    if (r > 0) return static_cast<int>(r);
    return r < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;  // end of file: gone
  };
  return TimedRead(buffer, n, timeouts, ahead, lost, wait, readOnce, SleepUntil);
}

int Write(int fd, const uint8_t* bytes, int n, int* error, bool socket) {
  int written = 0;
  while (written < n) {
    const size_t left = static_cast<size_t>(n - written);
    ssize_t r = socket ? ::send(fd, bytes + written, left, MSG_NOSIGNAL)
                       : ::write(fd, bytes + written, left);
    if (r > 0) {
      written += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      short revents = WaitUntil(fd, POLLOUT, Clock::now() + milliseconds(kWriteStallMs));
      if (revents & POLLOUT) continue;
      if (error) *error = revents == 0 ? ETIMEDOUT : EIO;
      break;
    }
    if (error) *error = r < 0 ? errno : EIO;
    break;
  }
  return written;
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace corvane::serial
