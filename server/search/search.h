// Device search: broadcasts of one command frame to the device port, all from
// the shared socket, for each IPv4 address of each suitable interface.
#pragma once

#include "link/lan.h"
#include "search/netif.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::search {

inline const boost::asio::ip::address_v4 kLimitedBroadcast = boost::asio::ip::address_v4::broadcast();

// One IPv4 address of an interface that can broadcast.
struct netInterface {
  boost::asio::ip::address_v4 IPV4;
  boost::asio::ip::address_v4 IPv4bcast;  // address OR NOT mask, byte by byte
  std::string IPV4sub;                    // address AND mask, dotted decimal
  std::string Mask;                       // dotted decimal
  unsigned Index = 0;                     // the interface's index
  std::string Name;                       // the interface's name

  bool operator==(const netInterface&) const = default;
};

using BroadcastAddresses = std::pair<std::vector<netInterface>, boost::system::error_code>;

// The entries for `interfaces`: interfaces that are up, can broadcast and are
// not loopback; of those, every IPv4 address with a mask (IPv4 in the mapped
// IPv6 form included), in order. An interface whose addresses could not be
// listed ends the walk: the entries so far come back with its error.
BroadcastAddresses BroadcastAddressesOf(const std::vector<NetIf>& interfaces);

// The same over this machine's interfaces; an empty list and the error when
// they cannot be listed.
BroadcastAddresses GetBroadcastAddress();

// Sends `frame` as a search, every datagram from the shared socket through the
// send queue: for each entry of GetBroadcastAddress a limited broadcast out
// through the entry's interface with the entry's address as its source, even
// where no route leads (a link without a gateway, a device outside our
// subnets), then the subnet-directed broadcast; 100 ms after each. An address
// whose datagrams failed is logged once, as one WARN line. Runs in the calling
// task. The error is the interface listing's, or the send queue's when it has
// been closed.
boost::asio::awaitable<boost::system::error_code> broadcast(std::vector<std::uint8_t> frame,
                                                            link::SendQueue& queue);

}  // namespace corvane::search
