/*
 * Non-Windows build of HoldPortAlone: sets no option, reports success.
 */
#if !defined(_WIN32)

#include "link/udp_port.h"

namespace corvane::link {

boost::system::error_code HoldPortAlone(boost::asio::ip::udp::socket&) { return {}; }

}  // namespace corvane::link

#endif
