// POST /tslumd/v3 and /tslumd/v5: compose one TSL UMD message and send it as
// one datagram from the LAN link's shared socket.
#pragma once

#include "http/context.h"
#include "link/lan.h"

#include <memory>
#include <string_view>

namespace corvane::route {

// The refusals of an absent or malformed address: the same texts as the UMD
// pages' own checks.
inline constexpr std::string_view kIpEmpty = "Please input ip";
inline constexpr std::string_view kIpInvalid = "invalid ip";

// Each answers after the send: {"message":"ok"}, or 500 with the error's text
// when the body, the address or the send failed (no route, for one).

http::Handler umdV3Handler(std::shared_ptr<link::SendQueue> queue);
http::Handler umdV5Handler(std::shared_ptr<link::SendQueue> queue);

}  // namespace corvane::route
