// The terminal backend on POSIX: termios.
#include "Terminal.h"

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
#include <filesystem>

#include "PosixWait.h"

namespace corvane::serial {
namespace {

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

// USB adapters hold short replies back for their latency timer (16 ms on
// FTDI chips) unless asked for low latency. Devices without the request
// (pseudo-terminals) are left as they are.
void RequestLowLatency(int fd) {
  serial_struct ss{};
  if (::ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY)) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  ::ioctl(fd, TIOCSSERIAL, &ss);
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

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::string DeviceIdentity(const std::string& device, const std::string& byIdFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path real = fs::canonical(device, error);
  if (error) return {};
  for (const fs::directory_entry& link : fs::directory_iterator(byIdFolder, error)) {
    std::error_code ignored;
    if (fs::canonical(link.path(), ignored) == real) return link.path().filename().string();
  }
  return {};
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

void DiscardInput(int fd) { ::tcflush(fd, TCIFLUSH); }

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

int Read(int fd, uint8_t* buffer, int n, const CommTimeouts& timeouts, ReadAhead* ahead,
         bool* lost) {
  return posix::PolledRead(fd, buffer, n, timeouts, ahead, lost);
}

int Write(int fd, const uint8_t* bytes, int n, int* error) {
  return posix::WriteAll(fd, bytes, n, error, [fd](const uint8_t* from, size_t count) {
    return ::write(fd, from, count);
  });
}

}  // namespace corvane::serial
