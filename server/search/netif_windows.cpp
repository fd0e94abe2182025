// Interface listing on Windows, through GetAdaptersAddresses. Windows has no
// broadcast flag: every interface that is neither the loopback nor a
// point-to-point link (dial-up, tunnels) can broadcast.
#if defined(_WIN32)

#include "search/netif.h"

#include "lib/utf8_path.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

namespace corvane::search {
namespace net = boost::asio;

namespace {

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
  return std::nullopt;
}

// The mask of a prefix length, for the family of `ip`.
net::ip::address maskOf(const net::ip::address& ip, unsigned prefix) {
  if (ip.is_v4()) {
    // Prefix 0 and prefix 32 or more are handled apart because shifting a 32-bit value by 32 is
    // undefined; e.g. prefix 24 gives ~((1 << 8) - 1) = 0xffffff00, which is 255.255.255.0.
    std::uint32_t bits = prefix == 0 ? 0 : prefix >= 32 ? 0xffffffffu : ~((1u << (32 - prefix)) - 1);
    return net::ip::address_v4(bits);
  }
  net::ip::address_v6::bytes_type bytes{};
  // Whole bytes of 0xff come first, then one partial byte: 0xff00 >> take keeps take high bits
  // once it is cut to a byte. E.g. prefix 20 gives ff ff f0 followed by zeros.
  for (unsigned i = 0; i < bytes.size() && prefix > 0; ++i) {
    unsigned take = prefix >= 8 ? 8 : prefix;
    bytes[i] = static_cast<unsigned char>(0xff00u >> take);
    prefix -= take;
  }
  return net::ip::address_v6(bytes);
}

// A null name gives an empty text, which the caller then replaces with the adapter name.
std::string utf8(const wchar_t* wide) { return wide ? lib::Utf8(std::filesystem::path(wide)) : std::string(); }

}  // namespace

boost::system::result<std::vector<NetIf>> ListInterfaces() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the size query and the call; a few tries.
  std::vector<unsigned char> buf(16 * 1024);
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // Each overflow leaves the needed size in `size`, so the buffer grows to it and the call
  // repeats, at most four times; after that the last code stands.
  for (int tries = 0; tries < 4 && rc == ERROR_BUFFER_OVERFLOW; ++tries) {
    ULONG size = static_cast<ULONG>(buf.size());
    rc = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) buf.resize(size);
  }
  std::vector<NetIf> interfaces;
  // Having no adapters at all is an empty list, not an error.
  if (rc == ERROR_NO_DATA) return interfaces;
  if (rc != NO_ERROR) return boost::system::error_code(static_cast<int>(rc), boost::system::system_category());

  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
    NetIf nif;
    nif.name = utf8(a->FriendlyName);
    if (nif.name.empty()) nif.name = a->AdapterName ? a->AdapterName : "";
    // When the IPv4 index is 0, the IPv6 index stands in, so an IPv6-only adapter still gets an
    // index.
    nif.index = a->IfIndex != 0 ? a->IfIndex : a->Ipv6IfIndex;
    nif.up = a->OperStatus == IfOperStatusUp;
    nif.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    nif.pointToPoint = a->IfType == IF_TYPE_PPP || a->IfType == IF_TYPE_TUNNEL;
    nif.broadcast = !nif.loopback && !nif.pointToPoint;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      auto ip = toAddress(u->Address.lpSockaddr);
      if (!ip) continue;
      // Every address gets a mask built from its on-link prefix length, so here an IfAddress never
      // lacks one.
      nif.addresses.push_back(IfAddress{*ip, maskOf(*ip, u->OnLinkPrefixLength)});
    }
    interfaces.push_back(std::move(nif));
  }
  return interfaces;
}

}  // namespace corvane::search

#endif
