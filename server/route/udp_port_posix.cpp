/*
 * Outside Windows, HoldPortAlone does nothing and always reports success.
 */
#if !defined(_WIN32)

#include "route/udp_port.h"

namespace corvane::route {

boost::system::error_code HoldPortAlone(boost::asio::ip::udp::socket&) { return {}; }

}  // namespace corvane::route

#endif
