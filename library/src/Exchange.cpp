// Opening and closing a line's port through its transport, and the exchange
// of frames over it: the request, the reply's assembly and its checks.
#include "Exchange.h"

#include <cerrno>

#include "corvane/line.h"

namespace serial = corvane::serial;
using corvane::Frame;
using corvane::ReplyCheck;

namespace {

// A line that keeps sending other bytes must not hold the start-byte search
// forever (discarded bytes use up no try).
constexpr int kMaxDiscardedBytes = 256;

}  // namespace

int corvane_line::Open(const std::string& port, int baud) {
  Close();
  if (port.empty()) return CORVANE_ERR_NO_PORT;
  transport_ = &serial::TransportFor(port);
  address_ = port;
  baud_ = baud;
  int status = OpenPort();
  if (status != CORVANE_OK) Close();
  return status;
}

int corvane_line::OpenPort() {
  int status = transport_->open(address_, baud_, port_);
  if (status != CORVANE_OK) return status;
  lost_ = false;
  Purge();
  return CORVANE_OK;
}

void corvane_line::ClosePort() {
  if (IsOpen()) transport_->close(port_);
  port_.handle = serial::kNoHandle;
  port_.saved = {};
  port_.ahead = {};
}

void corvane_line::Close() {
  ClosePort();
  port_.claim.reset();
  port_.identity.clear();
  address_.clear();
  transport_ = nullptr;
  lost_ = false;
}

void corvane_line::Abandon() {
  port_.handle = serial::kNoHandle;
  port_.ahead = {};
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
  if (IsOpen()) transport_->discard(port_, true);
  port_.ahead = {};
}

int corvane_line::Write(const uint8_t* bytes, int count) {
  if (!IsOpen()) return 0;
  int error = 0;
  return transport_->write(port_, bytes, count, &error);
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
    if (transport_->read(port_, &byte, 1, timeouts, &hungUp_) == 1) {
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
    int got = transport_->read(port_, buffer + 1 + received, remaining, timeouts, &hungUp_);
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
  if (rules_.discardBeforeRequest && IsOpen()) transport_->discard(port_, false);
  if (rules_.alwaysCheckId) check.checkId = true;

  int error = 0;
  int written = IsOpen() ? transport_->write(port_, request.bytes, request.size, &error) : 0;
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
