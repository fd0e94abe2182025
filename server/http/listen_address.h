// How the listener holds its port; one file per platform
// (listen_address_*.cpp).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace corvane::http {

// Set on the open acceptor before bind: a restarted server may take its port
// again at once, but no second listener may ever share it. Linux: SO_REUSEADDR,
// which never lets two listeners share a port. Windows: SO_EXCLUSIVEADDRUSE,
// since SO_REUSEADDR there would let a second program bind a port in use.
boost::system::error_code HoldListenAddress(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace corvane::http
