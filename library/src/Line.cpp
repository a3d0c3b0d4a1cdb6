// Opening and closing a line's port, and the exchange of frames over it:
// the request, the reply's assembly and its checks.
#include "Line.h"

#include <cerrno>
#include <set>

#include "corvane/line.h"

namespace serial = corvane::serial;
using corvane::Frame;
using corvane::ReplyCheck;

namespace {

constexpr char kTcpScheme[] = "tcp://";
constexpr int kTcpConnectMs = 2000;

// A line that keeps sending other bytes must not hold the start-byte search
// forever (discarded bytes use up no try).
constexpr int kMaxDiscardedBytes = 256;

// A TCP address is no device that a lock could make ours, so the lines of
// this process keep to one each this way (a device's lock covers both).
std::mutex g_tcpMutex;
std::set<std::string> g_tcpInUse;

bool IsTcp(const std::string& port) { return port.rfind(kTcpScheme, 0) == 0; }

int StatusOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENOTTY:
    case EISDIR:
      return CORVANE_ERR_NO_PORT;
    case EACCES:
    case EPERM:
    case EROFS:
      return CORVANE_ERR_PERMISSION;
    case EWOULDBLOCK:
    case EBUSY:
      return CORVANE_ERR_BUSY;
    default:
      return CORVANE_ERR_IO;
  }
}

// "tcp://host:port", "tcp://[::1]:port": false when there is no port.
bool SplitTcp(const std::string& port, std::string& host, std::string& service) {
  std::string rest = port.substr(sizeof kTcpScheme - 1);
  std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
  host = rest.substr(0, colon);
  service = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return !host.empty();
}

}  // namespace

int corvane_line::Open(const std::string& port, int baud) {
  Close();
  if (port.empty()) return CORVANE_ERR_NO_PORT;
  if (IsTcp(port)) {
    std::lock_guard<std::mutex> lock(g_tcpMutex);
    if (!g_tcpInUse.insert(port).second) return CORVANE_ERR_BUSY;
  }
  port_ = port;
  tcp_ = IsTcp(port);
  baud_ = baud;
  int status = OpenPort();
  if (status != CORVANE_OK) Close();
  return status;
}

int corvane_line::OpenPort() {
  serial::Handle fd;
  int error = 0;
  if (tcp_) {
    std::string host, service;
    if (!SplitTcp(port_, host, service)) return CORVANE_ERR_NO_PORT;
    fd = serial::OpenTcp(host, service, kTcpConnectMs, &error);
    if (fd == serial::kNoHandle) return StatusOfOpenError(error);
  } else {
    fd = serial::Open(port_, &error);
    if (fd == serial::kNoHandle) return StatusOfOpenError(error);
    if (!serial::IsTerminal(fd)) {
      serial::Close(fd, savedTerminal_);
      return CORVANE_ERR_NO_PORT;
    }
    if (!serial::Configure(fd, baud_, savedTerminal_)) {
      serial::Purge(fd);
      serial::Close(fd, savedTerminal_);
      savedTerminal_ = {};
      return CORVANE_ERR_ARGUMENT;  // the terminal refused the speed
    }
  }
  fd_ = fd;
  lost_ = false;
  Purge();
  return CORVANE_OK;
}

void corvane_line::ClosePort() {
  if (IsOpen()) serial::Close(fd_, savedTerminal_, tcp_);
  fd_ = serial::kNoHandle;
  savedTerminal_ = {};
  readAhead_ = {};
}

void corvane_line::Close() {
  ClosePort();
  if (tcp_) {
    std::lock_guard<std::mutex> lock(g_tcpMutex);
    g_tcpInUse.erase(port_);
  }
  port_.clear();
  tcp_ = false;
  lost_ = false;
}

void corvane_line::Abandon() {
  fd_ = serial::kNoHandle;
  readAhead_ = {};
}

void corvane_line::MarkLost() {
  // The descriptor of a vanished device is of no more use; its path may
  // name a new one later. The line keeps its address meanwhile.
  ClosePort();
  lost_ = true;
}

int corvane_line::Ready() {
  if (IsOpen()) return CORVANE_OK;
  if (!lost_) return CORVANE_ERR_IO;  // closed
  // One attempt per call: a port that is not back costs no waiting.
  return OpenPort() == CORVANE_OK ? CORVANE_OK : CORVANE_ERR_LINE_LOST;
}

void corvane_line::Purge() {
  if (IsOpen()) serial::Purge(fd_);
  readAhead_ = {};
}

int corvane_line::Write(const uint8_t* bytes, int count) {
  if (!IsOpen()) return 0;
  return serial::Write(fd_, bytes, count, nullptr, tcp_);
}

int corvane_line::ReadReply(uint8_t* buffer, int length, ReadSpeed speed) {
  noiseExhausted_ = false;
  hungUp_ = false;
  if (length <= 0) return -1;
  if (!IsOpen()) return 0;
  const corvane::ReadSchedule& s = speed == ReadSpeed::Fast ? readTiming_.fast : readTiming_.normal;
  const serial::CommTimeouts& timeouts = readTiming_.timeouts;

  int tries = s.startTries;
  int discarded = 0;
  for (;;) {
    uint8_t byte;
    if (serial::Read(fd_, &byte, 1, timeouts, &readAhead_, &hungUp_, tcp_) == 1) {
      if (byte == corvane::START_BYTE) break;
      if (++discarded > kMaxDiscardedBytes) {
        noiseExhausted_ = true;
        return 0;
      }
      continue;
    }
    // A line stops at a vanished port; the exports keep their schedule.
    if (tries == 0 || (hungUp_ && rules_.reopenAfterLoss)) return 0;
    --tries;
    serial::SleepMs(s.startSleepMs);
  }
  buffer[0] = corvane::START_BYTE;

  // The body tries are not renewed by a read that brings bytes.
  tries = s.bodyTries;
  int remaining = length - 1;
  int received = 0;
  while (remaining != 0) {
    int got = serial::Read(fd_, buffer + 1 + received, remaining, timeouts, &readAhead_,
                           &hungUp_, tcp_);
    if (got > 0) {
      received += got;
      remaining -= got;
      continue;
    }
    if (tries == 0 || (hungUp_ && rules_.reopenAfterLoss)) break;
    --tries;
    serial::SleepMs(s.bodySleepMs);
  }
  return received + 1;
}

int corvane_line::Exchange(int module, const Frame& request, ReplyCheck check, uint8_t* reply,
                           ReadSpeed speed) {
  if (rules_.reopenAfterLoss) {
    if (int ready = Ready(); ready != CORVANE_OK) return ready;
  }
  if (rules_.discardBeforeRequest && IsOpen()) {
    serial::DiscardInput(fd_);
    readAhead_ = {};
  }
  if (rules_.alwaysCheckId) check.checkId = true;

  int error = 0;
  int written = IsOpen() ? serial::Write(fd_, request.bytes, request.size, &error, tcp_) : 0;
  // The exports go on reading after a write that stopped short, as they
  // always have; a line counts it as the failure it is.
  bool writeFailed = rules_.shortWriteFails ? written != request.size : written == 0;
  if (writeFailed) {
    if (!IsOpen()) return CORVANE_ERR_IO;
    bool gone = error == EIO || error == EPIPE || error == ECONNRESET || error == ENXIO;
    if (gone && rules_.reopenAfterLoss) {
      MarkLost();
      return CORVANE_ERR_LINE_LOST;
    }
    return CORVANE_ERR_IO;
  }

  int count = ReadReply(reply, check.length, speed);
  if (corvane::ReplyAccepted(reply, count, check, module)) return CORVANE_OK;
  if (hungUp_ && rules_.reopenAfterLoss) {
    MarkLost();
    return CORVANE_ERR_LINE_LOST;
  }
  if (count == 0 && !noiseExhausted_) return CORVANE_ERR_NO_ANSWER;
  return CORVANE_ERR_BAD_REPLY;
}
