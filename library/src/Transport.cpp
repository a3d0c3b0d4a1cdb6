// Opening the port and the two reply reads with their retry schedules.
#include "CorvaneApp.h"
#include "ReadTiming.h"
#include "SerialPort.h"

namespace {

namespace serial = corvane::serial;

// A line that keeps sending other bytes must not hold the start-byte search
// forever (discarded bytes use up no try).
constexpr int kMaxDiscardedBytes = 256;

}  // namespace

void CCorvaneApp::ClosePort() {
  serial::Close(m_hComm, m_savedTerminal);
  m_hComm = kNoPort;
  m_savedTerminal = {};
  m_readAhead = {};
}

void CCorvaneApp::PurgePort() {
  serial::Purge(m_hComm);
  m_readAhead = {};
}

int CCorvaneApp::OpenComPort() {
  if (IsPortOpen()) ClosePort();
  m_hComm = serial::Open(serial::DevicePath(m_nPortNum));
  if (!IsPortOpen()) return 0;
  if (!serial::Configure(m_hComm, m_nBaudrate, m_savedTerminal)) {
    PurgePort();
    ClosePort();
    return 0;
  }
  PurgePort();
  return 1;
}

int CCorvaneApp::WritePort(const uint8_t* bytes, int count) {
  if (!IsPortOpen()) return 0;
  return serial::Write(m_hComm, bytes, count);
}

static int ReadWithSchedule(int fd, uint8_t* buffer, int length, const corvane::ReadSchedule& s,
                            const serial::CommTimeouts& timeouts, serial::ReadAhead& ahead) {
  if (length <= 0) return -1;
  if (fd == CCorvaneApp::kNoPort) return 0;

  int tries = s.startTries;
  int discarded = 0;
  for (;;) {
    uint8_t byte;
    if (serial::Read(fd, &byte, 1, timeouts, &ahead) == 1) {
      if (byte == corvane::START_BYTE) break;
      if (++discarded > kMaxDiscardedBytes) return 0;
      continue;
    }
    if (tries == 0) return 0;
    --tries;
    serial::SleepMs(s.startSleepMs);
  }
  buffer[0] = corvane::START_BYTE;

  // The body tries are not renewed by a read that brings bytes.
  tries = s.bodyTries;
  int remaining = length - 1;
  int received = 0;
  while (remaining != 0) {
    int got = serial::Read(fd, buffer + 1 + received, remaining, timeouts, &ahead);
    if (got > 0) {
      received += got;
      remaining -= got;
      continue;
    }
    if (tries == 0) break;
    --tries;
    serial::SleepMs(s.bodySleepMs);
  }
  return received + 1;
}

int CCorvaneApp::ReadReply(uint8_t* buffer, int length) {
  return ReadWithSchedule(m_hComm, buffer, length, m_readTiming.normal, m_readTiming.timeouts,
                          m_readAhead);
}

int CCorvaneApp::ReadReplyFast(uint8_t* buffer, int length) {
  return ReadWithSchedule(m_hComm, buffer, length, m_readTiming.fast, m_readTiming.timeouts,
                          m_readAhead);
}
