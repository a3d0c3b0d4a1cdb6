#include "modbus/Framing.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace corvane::gateway {

namespace {

// All of a request within this of its first byte: a client that dribbles
// or stops half-way holds its place for no longer.
constexpr auto kRequestTime = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

int Word(const uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }

// Reads until `adu` holds `count` bytes, by `deadline`; waits only when
// nothing is there to take.
Received ReadUpTo(int fd, Adu& adu, int count, Clock::time_point deadline) {
  while (adu.length < count) {
    ssize_t n = ::recv(fd, adu.bytes + adu.length, static_cast<size_t>(count - adu.length), MSG_DONTWAIT);
    if (n > 0) {
      adu.length += static_cast<int>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Received::kClosed;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Received::kTooSlow;
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) return Received::kClosed;
  }
  return Received::kRequest;
}

// The PDU sizes of the functions served. Reads and single writes: function,
// address, count or value. Multiple writes: function, address, count, byte
// count, then the bytes.
struct Frame {
  int function;
  int fixedLength;   // the whole PDU; 0: 6 plus the byte count
  int bitsPerValue;  // multiple writes: 1 (coils) or 16 (registers)
};
constexpr Frame kFrames[] = {
    {0x01, 5, 0}, {0x03, 5, 0}, {0x04, 5, 0}, {0x05, 5, 0}, {0x06, 5, 0},
    {0x0F, 0, 1}, {0x10, 0, 16},
};

constexpr int kIllegalFunction = 0x01;
constexpr int kIllegalDataValue = 0x03;

}  // namespace

Received ReceiveRequest(int fd, int idleMs, Adu& adu, const std::function<void()>& firstByte) {
  adu.length = 0;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, idleMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Received::kIdle;
    if (ready < 0) return Received::kClosed;
    break;
  }
  // Something has come: a first byte, or the end of the stream.
  firstByte();
  Clock::time_point deadline = Clock::now() + kRequestTime;
  if (Received got = ReadUpTo(fd, adu, kMbapLength, deadline); got != Received::kRequest) return got;
  // The MBAP length counts the unit ID and the PDU. Without the header's
  // word right, nothing after it can be found: such a stream is not Modbus.
  int length = Word(adu.bytes + 4);
  if (Word(adu.bytes + 2) != 0 || length < 1 || length > 1 + kLongestPdu) return Received::kNotModbus;
  if (length == 1) return Received::kSkip;
  return ReadUpTo(fd, adu, kMbapLength - 1 + length, deadline);
}

std::string Describe(Received what) {
  switch (what) {
    case Received::kRequest:
    case Received::kSkip:
      return "";  // no reason to close
    case Received::kClosed:
      return "closed by the client";
    case Received::kIdle:
      return "idle";
    case Received::kTooSlow:
      return "a request not complete within a second";
    case Received::kNotModbus:
      return "not a Modbus TCP request (protocol ID or length)";
  }
  return "?";
}

int FramingException(const Adu& adu) {
  int function = adu.function();
  if (function >= 0x80) return kIllegalFunction;
  const uint8_t* pdu = adu.bytes + kMbapLength;
  int length = adu.pduLength();
  for (const Frame& frame : kFrames) {
    if (frame.function != function) continue;
    if (frame.fixedLength) return length == frame.fixedLength ? 0 : kIllegalDataValue;
    if (length < 6) return kIllegalDataValue;
    int count = Word(pdu + 3);
    int byteCount = pdu[5];
    if (byteCount != (count * frame.bitsPerValue + 7) / 8 || length != 6 + byteCount)
      return kIllegalDataValue;
    return 0;
  }
  return 0;
}

bool SendException(int fd, const Adu& adu, int code) {
  const uint8_t reply[] = {adu.bytes[0], adu.bytes[1], 0, 0, 0, 3, static_cast<uint8_t>(adu.unit()),
                           static_cast<uint8_t>(adu.function() | 0x80), static_cast<uint8_t>(code)};
  size_t sent = 0;
  while (sent < sizeof reply) {
    ssize_t n = ::send(fd, reply + sent, sizeof reply - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace corvane::gateway
