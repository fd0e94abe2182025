// Device search: broadcasts of one command frame to the device port, through
// the shared socket and from each IPv4 address of each suitable interface.
#pragma once

#include "route/lan.h"
#include "route/netif.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::route {

inline const boost::asio::ip::address_v4 kLimitedBroadcast = boost::asio::ip::address_v4::broadcast();

// One IPv4 address of an interface that can broadcast.
struct netInterface {
  boost::asio::ip::address_v4 IPV4;
  boost::asio::ip::address_v4 IPv4bcast;  // address OR NOT mask, byte by byte
  std::string IPV4sub;                    // address AND mask, dotted decimal
  std::string Mask;                       // dotted decimal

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

// Sends `frame` as a search: the limited broadcast through the send queue,
// then for each entry of GetBroadcastAddress a subnet-directed and a limited
// broadcast from the entry's own address at the local port (the directed one
// through the send queue when that fails), 100 ms after each. Runs in the
// calling task. The error is the interface listing's, or the send queue's
// when it has been closed.
boost::asio::awaitable<boost::system::error_code> broadcast(std::vector<std::uint8_t> frame, SendQueue& queue);

}  // namespace corvane::route
