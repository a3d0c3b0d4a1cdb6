// The clients a line takes: addresses and networks (CIDR), IPv4 and IPv6.
// An IPv4 address and its IPv4-mapped IPv6 form (::ffff:a.b.c.d) are the
// same address, in the list and in a client's address alike.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::gateway {

// An address as 16 bytes in network order, IPv4 in its mapped form.
using PeerAddress = std::array<uint8_t, 16>;
// false for a family other than IPv4 and IPv6.
bool ToPeerAddress(const sockaddr_storage& peer, PeerAddress& address);

class AllowList {
 public:
  // "192.168.1.0/24", "10.1.2.3" (one host), "fd00::/8", "::1",
  // "::ffff:10.0.0.0/104". false: not an address or network.
  bool Add(std::string_view cidr);
  // An empty list takes everyone.
  bool Allows(const sockaddr_storage& peer) const;
  bool empty() const { return nets_.empty(); }

 private:
  struct Net {
    PeerAddress bytes;
    int prefix;  // bits that must match, of the 128
  };
  std::vector<Net> nets_;
};

}  // namespace corvane::gateway
