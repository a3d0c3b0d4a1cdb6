#include "SerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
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

std::string PortName(int portNum) {
  std::string number = std::to_string(portNum);
  return portNum <= 9 ? "COM" + number : "\\\\.\\COM" + number;
}

std::string DevicePath(int portNum) {
  if (portNum <= 0) return {};
  if (const char* dir = std::getenv("CORVANE_PORT_DIR"); dir && *dir)
    return std::string(dir) + "/COM" + std::to_string(portNum);
  return "/dev/ttyS" + std::to_string(portNum - 1);
}

int Open(const std::string& device) {
  if (device.empty()) return -1;
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // TIOCEXCL keeps ordinary users out; root ignores it, so the lock that
  // well-behaved programs honour is what makes the port ours.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  ::ioctl(fd, TIOCEXCL);
  return fd;
}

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

void Close(int fd, const SavedTerminal& saved) {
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

namespace {

// Moves up to `want` bytes from the read-ahead into buffer. A read-ahead
// whose bounds make no sense counts as empty, so the count is never negative
// and never beyond what it holds.
int TakeAhead(ReadAhead& ahead, uint8_t* buffer, int want) {
  constexpr int kSize = static_cast<int>(sizeof ahead.bytes);
  if (ahead.begin < 0 || ahead.end > kSize || ahead.begin >= ahead.end) {
    ahead.begin = ahead.end = 0;
    return 0;
  }
  if (want <= 0) return 0;
  int n = std::min(want, ahead.end - ahead.begin);
  std::copy_n(ahead.bytes + ahead.begin, n, buffer);
  ahead.begin += n;
  return n;
}

// One read of what the device has: into the read-ahead when the caller
// wants less than it holds (it is empty whenever this runs), else straight
// into the caller's buffer.
ssize_t ReadDevice(int fd, uint8_t* buffer, int want, ReadAhead* ahead) {
  if (!ahead || want >= static_cast<int>(sizeof ahead->bytes))
    return ::read(fd, buffer, static_cast<size_t>(want));
  ssize_t r = ::read(fd, ahead->bytes, sizeof ahead->bytes);
  if (r <= 0) return r;
  ahead->begin = 0;
  ahead->end = static_cast<int>(r);
  return TakeAhead(*ahead, buffer, want);
}

}  // namespace

int Read(int fd, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead) {
  if (n <= 0) return 0;
  int got = ahead ? TakeAhead(*ahead, buffer, n) : 0;
  if (got == n) return got;
  const auto start = Clock::now();
  const auto totalDeadline =
      start + milliseconds(static_cast<int64_t>(n) * timeouts.readTotalMultiplier +
                           timeouts.readTotalConstant);
  Clock::time_point lastByte = start;
  while (got < n) {
    auto deadline = totalDeadline;
    // "More than interval ms between two bytes": give up one millisecond
    // past the interval.
    if (got > 0) deadline = std::min(deadline, lastByte + milliseconds(timeouts.readInterval + 1));
    // A deadline that has passed still gets one look, so that a zero
    // timeout takes what is already there.
    short revents = WaitUntil(fd, POLLIN, deadline);
    if (revents == 0) {
      if (Clock::now() >= deadline) break;
      continue;
    }
    if (revents & POLLIN) {
      ssize_t r = ReadDevice(fd, buffer + got, n - got, ahead);
      if (r > 0) {
        got += static_cast<int>(r);
        lastByte = Clock::now();
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    }
    // Hang-up, error or end of file: the device has gone. Wait out the
    // timeout instead of spinning on a descriptor that is always ready.
    SleepUntil(deadline);
    break;
  }
  return got;
}

int Write(int fd, const uint8_t* bytes, int n) {
  int written = 0;
  while (written < n) {
    ssize_t r = ::write(fd, bytes + written, static_cast<size_t>(n - written));
    if (r > 0) {
      written += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      short revents = WaitUntil(fd, POLLOUT, Clock::now() + milliseconds(kWriteStallMs));
      if (revents & POLLOUT) continue;
    }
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
