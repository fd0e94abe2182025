// The stop queue: one value in it ends the program.
#pragma once

#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>

namespace corvane::config {

// Signal numbers; capacity 1. Signals that find it full are dropped; GET /exit
// waits for room.
using StopQueue = boost::asio::experimental::channel<void(boost::system::error_code, int)>;

}  // namespace corvane::config
