// A Modbus TCP request as a connection delivers it: read by its MBAP header
// (transaction ID, protocol ID, length, unit ID), then checked against the
// frame of its function before anything acts on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane::gateway {

// MBAP header (7 bytes, unit ID included) and function code.
constexpr int kMbapLength = 7;
// The longest request read whole: a function byte, a 5-byte head and a byte
// count of 255. Anything a byte count can describe is read and answered;
// a longer MBAP length cannot be a request, and its connection is closed.
constexpr int kLongestPdu = 1 + 5 + 255;
constexpr int kLongestAdu = kMbapLength + kLongestPdu;

// A request's application data unit: MBAP header and PDU.
struct Adu {
  uint8_t bytes[kLongestAdu];
  int length = 0;  // header and PDU
  int transaction() const { return bytes[0] << 8 | bytes[1]; }
  int unit() const { return bytes[6]; }
  int function() const { return bytes[7]; }
  int pduLength() const { return length - kMbapLength; }
};

enum class Received {
  kRequest,    // `adu` holds one whole request
  kSkip,       // a header without a function: nothing to answer, go on
  kClosed,     // the peer closed, or the socket was shut down
  kIdle,       // no first byte within the idle time
  kTooSlow,    // the request's bytes did not all arrive within a second
  kNotModbus,  // a protocol ID other than 0, or a length no request has
};

// Waits up to `idleMs` (-1: for ever) for a request's first byte, then for
// the rest of it; all of it must arrive within a second of the first byte.
// `firstByte` is called once something has come (a first byte, or the end).
Received ReceiveRequest(int fd, int idleMs, Adu& adu, const std::function<void()>& firstByte);
// Why a connection ends after `what`, as the log says it.
std::string Describe(Received what);

// 0 when the PDU has exactly the bytes its function's frame takes and its
// byte count agrees with its count; else the exception code it is answered
// with (illegal function for codes 0x80 and above, which are replies' codes,
// illegal data value for a frame of the wrong size). Functions not served
// are left to the request's handler.
int FramingException(const Adu& adu);

// Sends exception `code` for `adu`: its function code with the high bit
// set (a code of 0x80 or above keeps its value). false when it could not be sent.
bool SendException(int fd, const Adu& adu, int code);

}  // namespace corvane::gateway
