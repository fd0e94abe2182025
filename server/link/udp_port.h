// How the shared UDP socket holds its port; one file per platform
// (udp_port_*.cpp).
#pragma once

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

namespace corvane::link {

// Set on the open socket before bind: no other socket may ever share the port
// and take the devices' replies. Linux: nothing to set, as without
// SO_REUSEADDR on both no second socket binds the port. Windows:
// SO_EXCLUSIVEADDRUSE, since there a later socket that asks for SO_REUSEADDR
// could bind a port in use.
boost::system::error_code HoldPortAlone(boost::asio::ip::udp::socket& socket);

}  // namespace corvane::link
