// The machine's network interfaces with their flags and addresses, as the
// operating system lists them.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::search {

struct IfAddress {
  boost::asio::ip::address ip;
  // Absent for an address that comes without a network mask.
  std::optional<boost::asio::ip::address> mask;
};

struct NetIf {
  std::string name;
  unsigned index = 0;  // the system's interface index; 0 when unknown
  bool up = false;
  bool broadcast = false;
  bool loopback = false;
  bool pointToPoint = false;
  std::vector<IfAddress> addresses;  // in the system's order
  // Set when this interface's addresses could not be listed.
  boost::system::error_code addressesError;
};

// Every interface, in the system's order.
boost::system::result<std::vector<NetIf>> ListInterfaces();

}  // namespace corvane::search
