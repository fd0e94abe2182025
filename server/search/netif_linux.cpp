// Interface listing on Linux, through getifaddrs.
#if !defined(_WIN32)

#include "search/netif.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace corvane::search {
namespace net = boost::asio;

namespace {

// Turns an address entry into an IP address. IPv4 is converted from network byte order to the host
// integer that address_v4 expects. IPv6 is copied byte for byte with its scope id kept, so a
// link-local address still names its interface.
std::optional<net::ip::address> toAddress(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return net::ip::address_v4(ntohl(in->sin_addr.s_addr));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    net::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
    return net::ip::address_v6(bytes, in6->sin6_scope_id);
  }
  return std::nullopt;  // link-layer and other entries carry no IP address
}

}  // namespace

boost::system::result<std::vector<NetIf>> ListInterfaces() {
  ifaddrs* list = nullptr;
  // errno is read straight after the failed call, before anything else can change it; nothing was
  // allocated, so there is nothing to free.
  if (::getifaddrs(&list) != 0) return boost::system::error_code(errno, boost::system::system_category());

  // getifaddrs gives one entry per (interface, address); an interface is
  // placed where it first appears, which is the kernel's interface order.
  std::vector<NetIf> interfaces;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    NetIf* nif = nullptr;
    for (NetIf& known : interfaces) {
      if (known.name == a->ifa_name) nif = &known;
    }
    // Flags and index come from the interface's first entry only; if_nametoindex gives 0 for a
    // name it cannot resolve.
    if (nif == nullptr) {
      NetIf fresh;
      fresh.name = a->ifa_name;
      fresh.index = ::if_nametoindex(a->ifa_name);
      fresh.up = (a->ifa_flags & IFF_UP) != 0;
      fresh.broadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
      fresh.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      fresh.pointToPoint = (a->ifa_flags & IFF_POINTOPOINT) != 0;
      interfaces.push_back(std::move(fresh));
      // The pointer is taken after push_back, so a reallocation of the vector cannot leave it
      // dangling for the rest of this entry.
      nif = &interfaces.back();
    }
    auto ip = toAddress(a->ifa_addr);
    if (!ip) continue;
    nif->addresses.push_back(IfAddress{*ip, toAddress(a->ifa_netmask)});
  }
  ::freeifaddrs(list);
  return interfaces;
}

}  // namespace corvane::search

#endif
