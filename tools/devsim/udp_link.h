// The device's UDP side: one socket, one receive loop, replies to the sender.
#pragma once

#include "devsim/device.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <string>

namespace corvane::devsim {

// Answers every datagram on `socket` until the socket is closed or the
// io_context stops. Each datagram is read on its own: a frame cut between two
// datagrams is never joined. Throws boost::system::system_error when the
// socket fails for good. With a `replyDelay`, each reply goes that much later.
// A non-empty `at` names the receiving device in the --verbose lines.
boost::asio::awaitable<void> ServeUdp(boost::asio::ip::udp::socket& socket, Bus& bus, bool verbose,
                                      std::chrono::milliseconds replyDelay = {}, std::string at = {});

}  // namespace corvane::devsim
