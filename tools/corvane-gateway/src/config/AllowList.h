// The clients a line takes: addresses and networks (CIDR), IPv4 and IPv6.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::gateway {

class AllowList {
 public:
  // "192.168.1.0/24", "10.1.2.3" (one host), "fd00::/8", "::1". false: not
  // an address or network.
  bool Add(std::string_view cidr);
  // An empty list takes everyone. IPv4 clients of an IPv6 listener
  // (::ffff:a.b.c.d) match as the IPv4 address they are.
  bool Allows(const sockaddr_storage& peer) const;
  bool empty() const { return nets_.empty(); }

 private:
  struct Net {
    int family;                      // AF_INET or AF_INET6
    std::array<uint8_t, 16> bytes;   // network byte order, 4 or 16 used
    int prefix;                      // bits that must match
  };
  std::vector<Net> nets_;
};

}  // namespace corvane::gateway
