// The web server object: listener, sessions, middleware chain and routes.
#pragma once

#include "http/context.h"
#include "http/middleware.h"
#include "http/router.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

namespace corvane::http {

// The most header bytes one request may carry (browsers holding many cookies
// for localhost send large ones); beyond it the answer is 431.
inline constexpr std::size_t kHeaderLimit = 64 * 1024;

// When accepting fails for lack of descriptors or memory, the listener waits
// before trying again, from the first pause doubling up to the last.
inline constexpr std::chrono::milliseconds kAcceptPauseFirst{100};
inline constexpr std::chrono::milliseconds kAcceptPauseMax{1000};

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
  // Accepts connections until Stop or Close; each gets a session of its own.
  // When descriptors run out it pauses (kAcceptPauseFirst doubling to
  // kAcceptPauseMax) and tries again, so it never spins.
  boost::asio::awaitable<boost::system::error_code> Serve();
  // The first step of a stop: the listener closes (new connections are
  // refused), the connections that upgrade handlers took over (WebSockets)
  // are closed at once, and no further request is read. Requests already
  // being answered may still finish until Close.
  void Stop();
  // Stops (as Stop) and closes every open HTTP connection at once.
  void Close();

  // Requests being answered right now (read, not yet written), upgraded ones
  // excepted; the stop lets them finish briefly.
  int RepliesInFlight() const { return repliesInFlight_; }
  // Connections taken over by upgrade handlers and still open.
  std::size_t Upgraded() const { return taken_.Live(); }

  // Runs one request through the middleware and the routes (also for tests).
  boost::asio::awaitable<void> Handle(Context& ctx);

 private:
  boost::asio::awaitable<void> runChain(Context& ctx, std::size_t index);
  boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  TakenConnections taken_;
  Router router_;
  std::vector<Middleware> middleware_;
  // Open HTTP connections; only the io_context thread touches the list.
  std::list<boost::asio::ip::tcp::socket*> open_;
  int repliesInFlight_ = 0;
  bool closed_ = false;
};

}  // namespace corvane::http
