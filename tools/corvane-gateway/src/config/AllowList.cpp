#include "config/AllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace corvane::gateway {

namespace {

bool PrefixMatches(const uint8_t* a, const uint8_t* b, int bits) {
  int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
  int rest = bits % 8;
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool AllowList::Add(std::string_view cidr) {
  std::string text(cidr);
  std::string address = text;
  int prefix = -1;
  if (size_t slash = text.find('/'); slash != std::string::npos) {
    address = text.substr(0, slash);
    std::string bits = text.substr(slash + 1);
    if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    prefix = std::stoi(bits);
  }
  Net net{};
  if (inet_pton(AF_INET, address.c_str(), net.bytes.data()) == 1) {
    net.family = AF_INET;
    if (prefix < 0) prefix = 32;
    if (prefix > 32) return false;
  } else if (inet_pton(AF_INET6, address.c_str(), net.bytes.data()) == 1) {
    net.family = AF_INET6;
    if (prefix < 0) prefix = 128;
    if (prefix > 128) return false;
  } else {
    return false;
  }
  net.prefix = prefix;
  nets_.push_back(net);
  return true;
}

bool AllowList::Allows(const sockaddr_storage& peer) const {
  if (nets_.empty()) return true;
  int family = peer.ss_family;
  const uint8_t* bytes = nullptr;
  if (family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
  } else if (family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    bytes = reinterpret_cast<const uint8_t*>(&in6);
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
      family = AF_INET;
      bytes += 12;
    }
  } else {
    return false;
  }
  for (const Net& net : nets_)
    if (net.family == family && PrefixMatches(bytes, net.bytes.data(), net.prefix)) return true;
  return false;
}

}  // namespace corvane::gateway
