/*
 * Decides whether a client's address is on a line's list. Add parses an address or network into 16
 * bytes and a prefix length, and Allows brings the peer into the same form and compares the
 * leading bits with each entry. Since IPv4 is stored in its mapped form on both sides, one
 * comparison serves both families.
 */
#include "config/AllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace corvane::gateway {

namespace {

// ::ffff:0:0/96, where IPv4 lives among IPv6 addresses.
constexpr int kMappedPrefix = 96;

PeerAddress Mapped(const in_addr& v4) {
  PeerAddress address{};
  address[10] = address[11] = 0xFF;
  std::memcpy(address.data() + 12, &v4, 4);
  return address;
}

bool PrefixMatches(const uint8_t* a, const uint8_t* b, int bits) {
  int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
  int rest = bits % 8;
  // Also keeps a full 128-bit prefix from reading a[16], past the end.
  if (rest == 0) return true;
  // An IPv4 /20 is 116 bits here: 14 whole bytes, then 4 bits under the mask 0xF0.
  uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool ToPeerAddress(const sockaddr_storage& peer, PeerAddress& address) {
  if (peer.ss_family == AF_INET) {
    address = Mapped(reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
    return true;
  }
  if (peer.ss_family == AF_INET6) {
    std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, 16);
    return true;
  }
  return false;
}

bool AllowList::Add(std::string_view cidr) {
  std::string text(cidr);
  std::string address = text;
  int prefix = -1;
  if (size_t slash = text.find('/'); slash != std::string::npos) {
    address = text.substr(0, slash);
    std::string bits = text.substr(slash + 1);
    // Digits only, so -1 can only mean that no prefix was given; three at most, so stoi cannot
    // overflow.
    if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    prefix = std::stoi(bits);
  }
  Net net{};
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    if (prefix < 0) prefix = 32;
    if (prefix > 32) return false;
    net.bytes = Mapped(v4);
    // The IPv4 prefix counts from bit 96: /8 becomes 104.
    prefix += kMappedPrefix;
  } else if (inet_pton(AF_INET6, address.c_str(), net.bytes.data()) == 1) {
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
  PeerAddress address;
  if (!ToPeerAddress(peer, address)) return false;
  for (const Net& net : nets_)
    if (PrefixMatches(address.data(), net.bytes.data(), net.prefix)) return true;
  return false;
}

}  // namespace corvane::gateway
