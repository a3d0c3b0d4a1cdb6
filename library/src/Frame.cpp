#include "Frame.h"

namespace corvane {

uint8_t XorOf(const uint8_t* bytes, int first, int last) {
  uint8_t x = 0;
  for (int i = first; i <= last; ++i) x ^= bytes[i];
  return x;
}

Frame BuildFrame(int moduleId, uint8_t function, std::initializer_list<int> body) {
  Frame f;
  int n = 0;
  f.bytes[n++] = START_BYTE;
  f.bytes[n++] = static_cast<uint8_t>(3 + body.size());  // ID, function, body, checksum
  f.bytes[n++] = static_cast<uint8_t>(moduleId);
  f.bytes[n++] = function;
  for (int v : body) f.bytes[n++] = static_cast<uint8_t>(v);
  f.bytes[n] = XorOf(f.bytes, 1, n - 1);
  ++n;
  f.bytes[n++] = CR;
  f.bytes[n++] = LF;
  f.size = n;
  return f;
}

bool ReplyAccepted(const uint8_t* reply, int count, const ReplyCheck& check, int sentId) {
  if (count != check.length) return false;
  if (check.checkCode && reply[3] != check.code) return false;
  if (check.checkId && reply[2] != static_cast<uint8_t>(sentId)) return false;
  return reply[check.checksumAt] == XorOf(reply, 1, check.checksumAt - 1);
}

}  // namespace corvane
