// POST /tslumd/v3 and /tslumd/v5: compose one TSL UMD message and hand it to
// the LAN link's send queue as one datagram.
#pragma once

#include "http/context.h"
#include "route/lan.h"

#include <memory>

namespace corvane::route {

http::Handler umdV3Handler(std::shared_ptr<SendQueue> queue);
http::Handler umdV5Handler(std::shared_ptr<SendQueue> queue);

}  // namespace corvane::route
