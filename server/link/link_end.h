// How a page's link ended, for the log: the endings of a close that someone
// asked for are no error.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/system/error_code.hpp>

namespace corvane::link {

// A WebSocket read that ended because the page closed its link (the close
// handshake, or the connection's end right after it) or the server closed it
// (stop, or a failed port closing the link).
inline bool ExpectedLinkEnd(const boost::system::error_code& ec) {
  return ec == boost::beast::websocket::error::closed || ec == boost::asio::error::eof ||
         ec == boost::asio::error::operation_aborted;
}

}  // namespace corvane::link
