/*
 * Windows build of HoldPortAlone: sets SO_EXCLUSIVEADDRUSE on the open socket, before bind.
 */
#if defined(_WIN32)

#include "link/udp_port.h"

#include <boost/asio/detail/socket_option.hpp>

#include <winsock2.h>

namespace corvane::link {

boost::system::error_code HoldPortAlone(boost::asio::ip::udp::socket& socket) {
  using ExclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  boost::system::error_code ec;
  // Non-throwing overload; a failure comes back in ec.
  socket.set_option(ExclusiveAddressUse(true), ec);
  return ec;
}

}  // namespace corvane::link

#endif
