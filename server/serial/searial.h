// GET /rs422: one WebSocket relaying the browser's requests to a serial port
// and the devices' reply frames back.
#pragma once

#include "http/context.h"
#include "http/websocket.h"

#include <boost/system/result.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::serial {

// The "baudRate" query value as a decimal integer (an optional sign, then
// digits only); the failure is the text the plain HTTP 500 reply carries.
boost::system::result<std::int64_t, std::string> ParseBaudRate(std::string_view text);

// GET /rs422?name=...&baudRate=...: answers a bad "baudRate" with plain HTTP
// 500, else accepts the WebSocket under `originRule` and serves the link until
// the WebSocket ends. Each link owns its port for its whole life.
http::Handler searialHandler(http::OriginRule originRule);

}  // namespace corvane::serial
