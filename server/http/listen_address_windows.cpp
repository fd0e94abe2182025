#if defined(_WIN32)

#include "http/listen_address.h"

#include <boost/asio/detail/socket_option.hpp>

#include <winsock2.h>

namespace corvane::http {

boost::system::error_code HoldListenAddress(boost::asio::ip::tcp::acceptor& acceptor) {
  using ExclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  boost::system::error_code ec;
  acceptor.set_option(ExclusiveAddressUse(true), ec);
  return ec;
}

}  // namespace corvane::http

#endif
