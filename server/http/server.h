// The web server object: listener, sessions, middleware chain and routes.
#pragma once

#include "http/context.h"
#include "http/middleware.h"
#include "http/router.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <list>
#include <vector>

namespace corvane::http {

class Server {
 public:
  explicit Server(boost::asio::io_context& ioc);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  boost::asio::io_context& IoContext() { return ioc_; }
  Router& Routes() { return router_; }
  void Use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

  // Binds and listens on every interface.
  boost::system::error_code Listen(std::uint16_t port);
  // Accepts connections until Close; each gets a session of its own.
  boost::asio::awaitable<boost::system::error_code> Serve();
  // Stops the listener and every open HTTP connection at once. Connections
  // that an upgrade handler took over are not ours any more.
  void Close();

  // Requests being answered right now (read, not yet written); the stop lets
  // them finish briefly.
  int RepliesInFlight() const { return repliesInFlight_; }

  // Runs one request through the middleware and the routes (also for tests).
  boost::asio::awaitable<void> Handle(Context& ctx);

 private:
  boost::asio::awaitable<void> runChain(Context& ctx, std::size_t index);
  boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  Router router_;
  std::vector<Middleware> middleware_;
  // Open HTTP connections; only the io_context thread touches the list.
  std::list<boost::asio::ip::tcp::socket*> open_;
  int repliesInFlight_ = 0;
  bool closed_ = false;
};

}  // namespace corvane::http
