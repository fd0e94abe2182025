#if !defined(_WIN32)

#include "http/listen_address.h"

namespace corvane::http {

boost::system::error_code HoldListenAddress(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
  return ec;
}

}  // namespace corvane::http

#endif
