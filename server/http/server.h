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

// How long a client may take, and how many connections it may hold. The
// defaults are the product's; tests shorten them.
struct Limits {
  // From the first byte of a request to the end of its header; beyond it the
  // answer is 408.
  std::chrono::milliseconds header{std::chrono::seconds(20)};
  // For the whole body, once the header is in; 408 beyond it.
  std::chrono::milliseconds body{std::chrono::seconds(20)};
  // A connection waiting for its next request (or its first) without a byte
  // of it; then it is closed without a word, as a browser expects.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // For writing one reply to a client that does not read it.
  std::chrono::milliseconds write{std::chrono::seconds(60)};
  // Open HTTP connections (upgraded ones not counted). A new connection
  // beyond it closes the one that has waited longest for a request; when
  // every one is busy answering, the new one is closed instead.
  std::size_t connections = 512;
};

class Server {
 public:
  explicit Server(boost::asio::io_context& ioc);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  boost::asio::io_context& IoContext() { return ioc_; }
  Router& Routes() { return router_; }
  void Use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }
  // Runs on each request as soon as its header is in, before the body is
  // read: a gate that answers the request itself (without calling its next)
  // refuses it, and the body is never read. Its reply goes out with the
  // connection closing.
  void SetGate(Middleware gate) { gate_ = std::move(gate); }
  void SetLimits(const Limits& limits) { limits_ = limits; }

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
  // Open HTTP connections, upgraded ones and those closed to make room not
  // counted.
  std::size_t Connections() const;
  // Connections taken over by upgrade handlers and still open.
  std::size_t Upgraded() const { return taken_.Live(); }

  // Runs one request through the middleware and the routes (also for tests).
  boost::asio::awaitable<void> Handle(Context& ctx);

 private:
  boost::asio::awaitable<void> runChain(Context& ctx, std::size_t index);
  // One open HTTP connection as the connection cap sees it.
  struct OpenConnection {
    boost::asio::ip::tcp::socket* socket;
    bool waiting;  // for a request (idle or in its header), not being answered
    bool closing;  // closed to make room; its session has yet to see it
  };
  using OpenList = std::list<OpenConnection>;

  boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);
  // Makes room for one more connection under the cap; false when every open
  // one is busy.
  bool makeRoom();
  // Marks a connection as waiting for a request; it goes to the back, so the
  // front is the one that has waited longest.
  void markWaiting(OpenList::iterator self);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  TakenConnections taken_;
  Router router_;
  std::vector<Middleware> middleware_;
  Middleware gate_;
  Limits limits_;
  // Open HTTP connections, waiting ones in the order they began to wait;
  // only the io_context thread touches the list.
  OpenList open_;
  int repliesInFlight_ = 0;
  bool closed_ = false;
};

}  // namespace corvane::http
