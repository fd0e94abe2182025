// One datagram out through a chosen interface, whatever the routing table
// says: how a limited broadcast reaches a link that has no route (a studio
// network without a gateway).
#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <span>

namespace corvane::link {

// Where a datagram leaves: the interface index (as if_nametoindex gives it)
// and the source address it carries (one of that interface's addresses).
struct Via {
  unsigned interfaceIndex = 0;
  boost::asio::ip::address_v4 source;

  bool operator==(const Via&) const = default;
};

// Sends `data` from `socket` (IPv4, bound, open) to `to` through `via`,
// without waiting: fails with would_block (try_again) when the socket's buffer
// is full. Linux: sendmsg, Windows: WSASendMsg, each with an IP_PKTINFO
// control message naming the interface and the source. Other systems: a
// plain send_to, which follows the routing table.
boost::system::error_code SendVia(boost::asio::ip::udp::socket& socket, std::span<const std::uint8_t> data,
                                  const boost::asio::ip::udp::endpoint& to, const Via& via);

}  // namespace corvane::link
