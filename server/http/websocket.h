// One accepted WebSocket: whole-message reads, whole-message binary writes
// from several tasks in turn, and an immediate close.
#pragma once

#include "http/context.h"

#include <boost/asio/experimental/channel.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace corvane::http {

// Decides whether a WebSocket request from `origin` to `host` is accepted.
using OriginRule = std::function<bool(std::string_view origin, std::string_view host)>;

class WsConn : public std::enable_shared_from_this<WsConn> {
 public:
  static constexpr std::size_t kReadLimit = 32768;
  // The longest one message may take to leave. A page that stops reading
  // would otherwise hold its writers for ever, and through them the hub
  // and every other page of its group.
  static constexpr std::chrono::seconds kWriteTimeout{3};

  explicit WsConn(Connection conn);

  // Upgrades the request of `ctx`. On failure the HTTP request has been
  // answered (403 for a foreign origin, 400 for a request that is no
  // upgrade) and the result is empty, with the reason in `why`. The
  // connection is registered with the server (Context::taken), whose stop
  // closes it at once.
  static boost::asio::awaitable<std::shared_ptr<WsConn>> Accept(Context& ctx, const OriginRule& allowed,
                                                               std::string& why);

  // The next whole message, text or binary, of at most kReadLimit bytes.
  boost::asio::awaitable<std::pair<boost::system::error_code, std::string>> Read();
  // Sends one whole binary message; writers take turns, so messages never
  // interleave. Fails at once after Close. A message that has not left
  // within kWriteTimeout fails with timed_out and closes the connection, so
  // the reader sees the connection gone. Must be called on a connection
  // owned by a shared_ptr (Accept makes them so).
  boost::asio::awaitable<boost::system::error_code> Send(std::string payload);
  // Closes the connection at once, without a closing handshake. Safe to call
  // more than once and from any task.
  void Close();
  bool Closed() const { return closed_; }

 private:
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  // Holds one token while a message is being written.
  boost::asio::experimental::channel<void(boost::system::error_code)> writing_;
  bool closed_ = false;
};

}  // namespace corvane::http
