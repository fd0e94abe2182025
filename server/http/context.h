// What one HTTP request carries through the middleware chain and its handler.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Reply = boost::beast::http::response<boost::beast::http::string_body>;

// The connection of a request that an upgrade handler takes over. After the
// hand-over the session no longer touches it.
struct Connection {
  boost::asio::ip::tcp::socket socket;
  boost::beast::flat_buffer buffer;  // bytes already read past the request
};

// The connections that upgrade handlers have taken over and still hold: a
// stop closes them all at once. Each is held weakly through its owner. Only
// the io_context thread touches it.
class TakenConnections {
 public:
  // Registers how to close a connection that `owner` holds. Once CloseAll has
  // run, `close` is called at once instead.
  void Add(std::weak_ptr<void> owner, std::function<void()> close);
  // Closes every connection whose owner is still alive.
  void CloseAll();
  // How many owners are still alive.
  std::size_t Live() const;

 private:
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> entries_;
  bool closed_ = false;
};

struct Context {
  Request req;
  Reply res;
  std::string path;   // URL path as sent, without the query
  std::string query;  // raw query string, without "?"
  std::string remote;  // the client's address ("127.0.0.1", "::1"); empty outside a live session

  // Bytes that outlive every request (the embedded app) sent as the reply's
  // body in place of res.body(), so that they are never copied.
  std::optional<std::string_view> staticBody;

  // Set by the session when the body was over the route's bound; the body is
  // then left unread and the body-limit middleware answers 413.
  bool bodyTooLarge = false;

  // The session's connection, offered to upgrade handlers (WebSocket routes).
  // Empty for handlers called outside a live session (unit tests).
  std::function<std::optional<Connection>()> takeConnection;
  bool hijacked = false;
  // Where an upgrade handler registers the connection it took, so that the
  // server's stop can close it. Null outside a live session.
  TakenConnections* taken = nullptr;

  // Value of query parameter `key` after URL decoding ("+" is a blank); the
  // empty text when absent.
  std::string QueryParam(std::string_view key) const;
  // Whether the query holds `key` at all (with or without a value).
  bool HasQueryKey(std::string_view key) const;

  // Hands the connection to the caller; the session then ends without
  // writing anything more.
  std::optional<Connection> TakeConnection();
};

using Handler = std::function<boost::asio::awaitable<void>(Context&)>;

// Decodes %XX escapes (and "+" as a blank when `plusIsSpace`); nullopt when an
// escape is malformed.
std::optional<std::string> UrlDecode(std::string_view text, bool plusIsSpace);

}  // namespace corvane::http
