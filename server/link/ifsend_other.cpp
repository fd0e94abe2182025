// SendVia where no way to name the interface is written yet: a plain send_to,
// which follows the routing table (a limited broadcast then needs a default
// route).
#if !defined(__linux__) && !defined(_WIN32)

#include "link/ifsend.h"

#include <boost/asio/buffer.hpp>

namespace corvane::link {

boost::system::error_code SendVia(boost::asio::ip::udp::socket& socket, std::span<const std::uint8_t> data,
                                  const boost::asio::ip::udp::endpoint& to, const Via&) {
  boost::system::error_code ec;
  socket.send_to(boost::asio::buffer(data.data(), data.size()), to, 0, ec);
  return ec;
}

}  // namespace corvane::link

#endif
