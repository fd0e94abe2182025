// What one HTTP request carries through the middleware chain and its handler.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Reply = boost::beast::http::response<boost::beast::http::string_body>;

// The connection of a request that an upgrade handler takes over. After the
// hand-over the session no longer touches it.
struct Connection {
  boost::asio::ip::tcp::socket socket;
  boost::beast::flat_buffer buffer;  // bytes already read past the request
};

struct Context {
  Request req;
  Reply res;
  std::string path;   // URL path as sent, without the query
  std::string query;  // raw query string, without "?"

  // Set by the session when the body was over the limit; the body-limit
  // middleware answers it.
  bool bodyTooLarge = false;

  // The session's connection, offered to upgrade handlers (WebSocket routes).
  // Empty for handlers called outside a live session (unit tests).
  std::function<std::optional<Connection>()> takeConnection;
  bool hijacked = false;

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
