#include "http/server.h"

#include "http/listen_address.h"
#include "lib/response.h"
#include "lib/tuple_awaitable.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace corvane::http {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using net::ip::tcp;

namespace {
// Errors of accept that a free descriptor (or some memory) cures.
bool outOfResources(const boost::system::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         ec == boost::system::error_code(ENFILE, boost::system::system_category());
}

bool quietEnd(const boost::system::error_code& ec) {
  return ec == net::error::operation_aborted || ec == bhttp::error::end_of_stream ||
         ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::bad_descriptor || ec == net::error::broken_pipe;
}

// After the answer to a request refused half read (headers or body over the
// limit), what the client still sends is read and dropped for a moment:
// closing with unread bytes would reset the connection, and the client could
// lose the answer before reading it.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainMax = 1 << 20;

net::awaitable<void> drainBeforeClose(tcp::socket& socket) {
  using namespace net::experimental::awaitable_operators;
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  net::steady_timer deadline(socket.get_executor(), kDrainTime);
  std::array<char, 16384> scrap;
  for (std::size_t total = 0; total < kDrainMax;) {
    auto got = co_await (socket.async_read_some(net::buffer(scrap), tuple_awaitable) ||
                         deadline.async_wait(tuple_awaitable));
    if (got.index() != 0) co_return;  // time is up
    auto [ec, n] = std::get<0>(got);
    if (ec) co_return;  // the client has finished, or gone
    total += n;
  }
}

// A reply whose body is bytes that outlive the request: the header goes out
// serialised, the body straight from where it lies, in one gathered write.
net::awaitable<std::tuple<boost::system::error_code>> writeStatic(tcp::socket& socket, Context& ctx) {
  bhttp::response<bhttp::span_body<const char>> reply{std::move(ctx.res.base())};
  reply.body() = {ctx.staticBody->data(), ctx.staticBody->size()};
  reply.prepare_payload();
  boost::system::error_code ec;
  if (ctx.req.method() == bhttp::verb::head) {
    bhttp::response_serializer<bhttp::span_body<const char>> sr{reply};
    std::tie(ec, std::ignore) = co_await bhttp::async_write_header(socket, sr, tuple_awaitable);
  } else {
    std::tie(ec, std::ignore) = co_await bhttp::async_write(socket, reply, tuple_awaitable);
  }
  co_return std::tuple{ec};
}

// Cancels a session's socket operations when a time is up. The timer's
// handler may run after the session has moved on, ended or handed its
// socket to an upgrade handler, so it reaches the socket only through state
// that the session clears, and only for the time it was armed for.
class Deadline {
 public:
  explicit Deadline(tcp::socket& socket) : timer_(socket.get_executor()), state_(std::make_shared<State>()) {
    state_->socket = &socket;
  }
  ~Deadline() { Forget(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void Arm(std::chrono::milliseconds after) {
    state_->expired = false;
    timer_.expires_after(after);
    timer_.async_wait([state = state_, generation = ++state_->generation](const boost::system::error_code& ec) {
      if (ec || generation != state->generation || state->socket == nullptr) return;
      state->expired = true;
      boost::system::error_code ignored;
      state->socket->cancel(ignored);
    });
  }
  void Disarm() {
    ++state_->generation;
    timer_.cancel();
  }
  // Whether the time ran out since the last Arm (which then cancelled the
  // pending operation).
  bool Expired() const { return state_->expired; }
  // The socket is no longer the session's to cancel.
  void Forget() {
    Disarm();
    state_->socket = nullptr;
  }

 private:
  struct State {
    tcp::socket* socket = nullptr;
    std::uint64_t generation = 0;
    bool expired = false;
  };
  net::steady_timer timer_;
  std::shared_ptr<State> state_;
};

// A reply of our own to a request we will not read on: the status and its
// text in the JSON envelope, then the connection closes. True when written.
net::awaitable<bool> writePlain(tcp::socket& socket, bhttp::status status, std::string_view text) {
  Reply reply{status, 11};
  reply.set(bhttp::field::content_type, "application/json");
  reply.body() = "{\"message\":\"" + std::string(text) + "\"}\n";
  reply.keep_alive(false);
  reply.prepare_payload();
  auto [ec, n] = co_await bhttp::async_write(socket, reply, tuple_awaitable);
  co_return !ec;
}

net::awaitable<void> markPassed(bool& passed) {
  passed = true;
  co_return;
}

void splitTarget(Context& ctx) {
  std::string_view target = ctx.req.target();
  auto q = target.find('?');
  ctx.path = std::string(target.substr(0, q));
  ctx.query = q == std::string_view::npos ? std::string{} : std::string(target.substr(q + 1));
}
}  // namespace

Server::Server(net::io_context& ioc) : ioc_(ioc), acceptor_(ioc), acceptPause_(ioc) {}

boost::system::error_code Server::Listen(std::uint16_t port) {
  boost::system::error_code ec;
  tcp::endpoint endpoint(tcp::v6(), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) {
    // Every interface, IPv4 and IPv6 alike.
    acceptor_.set_option(net::ip::v6_only(false), ec);
    (void)HoldListenAddress(acceptor_);
    ec.clear();
    acceptor_.bind(endpoint, ec);
  } else {
    // No IPv6 on this machine: fall back to IPv4 only.
    endpoint = tcp::endpoint(tcp::v4(), port);
    ec.clear();
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) ec = HoldListenAddress(acceptor_);
    if (!ec) acceptor_.bind(endpoint, ec);
  }
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }
  return ec;
}

net::awaitable<boost::system::error_code> Server::Serve() {
  auto pause = kAcceptPauseFirst;
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(tuple_awaitable);
    if (closed_) co_return boost::system::error_code{};
    if (ec) {
      if (ec == net::error::connection_aborted) continue;
      // Running out of descriptors must not end the server for good, nor
      // make it spin: the waiting connection stays queued and the listener
      // stays ready, so an immediate retry fails again at once. Wait, longer
      // each time, until a session ends and frees a descriptor.
      if (outOfResources(ec)) {
        if (pause == kAcceptPauseFirst) {
          zlog::Logger.Warn("accept: " + ec.message() + "; trying again in a while");
        }
        acceptPause_.expires_after(pause);
        co_await acceptPause_.async_wait(tuple_awaitable);
        if (closed_) co_return boost::system::error_code{};
        pause = std::min(pause * 2, kAcceptPauseMax);
        continue;
      }
      co_return ec;
    }
    if (pause != kAcceptPauseFirst) {
      zlog::Logger.Info("accept: serving again");
      pause = kAcceptPauseFirst;
    }
    if (closed_) co_return boost::system::error_code{};
    if (!makeRoom()) {
      // Every connection is busy answering: this one waits for none of them.
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    net::co_spawn(ioc_, session(std::move(socket)), [](std::exception_ptr e) {
      if (e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          zlog::Logger.Error(ex.what(), {zlog::Str("call", "http session")});
        }
      }
    });
  }
}

void Server::Stop() {
  closed_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  acceptPause_.cancel();
  taken_.CloseAll();
}

void Server::Close() {
  Stop();
  boost::system::error_code ignored;
  for (auto& open : open_) {
    open.socket->shutdown(tcp::socket::shutdown_both, ignored);
    open.socket->close(ignored);
  }
}

net::awaitable<void> Server::Handle(Context& ctx) { co_await runChain(ctx, 0); }

net::awaitable<void> Server::runChain(Context& ctx, std::size_t index) {
  if (index == middleware_.size()) {
    co_await router_.Dispatch(ctx);
    co_return;
  }
  Next next = [this, index](Context& c) { return runChain(c, index + 1); };
  co_await middleware_[index](ctx, next);
}

std::size_t Server::Connections() const {
  return static_cast<std::size_t>(
      std::count_if(open_.begin(), open_.end(), [](const OpenConnection& c) { return !c.closing; }));
}

bool Server::makeRoom() {
  std::size_t live = 0;
  OpenList::iterator oldest = open_.end();
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->closing) continue;
    ++live;
    if (oldest == open_.end() && it->waiting) oldest = it;
  }
  if (live < limits_.connections) return true;
  if (oldest == open_.end()) return false;
  // Its session sees the read fail and ends as for a client that left.
  oldest->closing = true;
  boost::system::error_code ignored;
  oldest->socket->shutdown(tcp::socket::shutdown_both, ignored);
  oldest->socket->close(ignored);
  return true;
}

void Server::markWaiting(OpenList::iterator self) {
  self->waiting = true;
  open_.splice(open_.end(), open_, self);
}

net::awaitable<void> Server::session(tcp::socket socket) {
  auto self = open_.insert(open_.end(), OpenConnection{&socket, true, false});
  bool listed = true;
  auto unlist = [&] {
    if (listed) open_.erase(self);
    listed = false;
  };
  std::string remote;
  {
    boost::system::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (!ec) {
      auto address = endpoint.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
      remote = address.to_string();
    }
  }
  Deadline deadline(socket);
  beast::flat_buffer buffer;
  // Set when we answered a request that is still partly on the wire.
  bool drain = false;

  while (!closed_) {
    markWaiting(self);
    // Nothing of the next request yet: an idle connection, closed quietly
    // when its time is up.
    if (buffer.size() == 0) {
      deadline.Arm(limits_.idle);
      auto [wec] = co_await socket.async_wait(tcp::socket::wait_read, tuple_awaitable);
      if (wec || closed_) break;
    }
    deadline.Arm(limits_.header);
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    // The route's bound is applied once the header names the route.
    parser.body_limit(boost::none);

    auto [hec, hn] = co_await bhttp::async_read_header(socket, buffer, parser, tuple_awaitable);
    // A request that arrives after the stop is not answered.
    if (closed_) break;
    if (hec) {
      if (deadline.Expired()) {
        if (parser.got_some() || buffer.size() != 0)
          drain = co_await writePlain(socket, bhttp::status::request_timeout, "Request Timeout");
      } else if (!quietEnd(hec) && hec != bhttp::error::partial_message) {
        // A request we cannot parse gets a plain 400 (431 for headers over
        // kHeaderLimit) before we hang up.
        bool headersTooLarge = hec == bhttp::error::header_limit;
        drain = co_await writePlain(
            socket, headersTooLarge ? bhttp::status::request_header_fields_too_large : bhttp::status::bad_request,
            headersTooLarge ? "Request Header Fields Too Large" : "Bad Request");
      }
      break;
    }
    self->waiting = false;
    deadline.Disarm();

    Context ctx;
    ctx.remote = remote;
    ctx.req.base() = parser.get().base();
    splitTarget(ctx);
    ctx.res.version(ctx.req.version());

    // The guard sees the header alone: a refused request's body is never read.
    if (gate_) {
      bool passed = false;
      co_await gate_(ctx, [&passed](Context&) { return markPassed(passed); });
      if (!passed) {
        ctx.res.keep_alive(false);
        ctx.res.prepare_payload();
        deadline.Arm(limits_.write);
        auto [wec, wn] = co_await bhttp::async_write(socket, ctx.res, tuple_awaitable);
        drain = !wec && !parser.is_done();
        break;
      }
      ctx.res = Reply{};
      ctx.res.version(ctx.req.version());
    }

    const std::size_t bound = router_.BodyLimit(ctx.req.method_string(), ctx.path);
    auto declared = parser.content_length();
    bool tooLarge = declared && *declared > bound;
    if (!tooLarge && !parser.is_done()) {
      parser.body_limit(bound);
      deadline.Arm(limits_.body);
      auto [bec, bn] = co_await bhttp::async_read(socket, buffer, parser, tuple_awaitable);
      if (closed_) break;
      tooLarge = bec == bhttp::error::body_limit;
      if (bec && !tooLarge) {
        if (deadline.Expired())
          drain = co_await writePlain(socket, bhttp::status::request_timeout, "Request Timeout");
        break;
      }
      deadline.Disarm();
    }
    if (!tooLarge) ctx.req.body() = std::move(parser.get().body());
    ctx.bodyTooLarge = tooLarge;
    bool counted = true;
    ctx.takeConnection = [&]() -> std::optional<Connection> {
      unlist();
      deadline.Forget();
      // An upgraded connection lives on in its handler: no reply in flight.
      if (counted) --repliesInFlight_;
      counted = false;
      return Connection{std::move(socket), std::move(buffer)};
    };
    ctx.taken = &taken_;

    ++repliesInFlight_;
    co_await Handle(ctx);
    if (ctx.hijacked) {
      if (counted) --repliesInFlight_;
      co_return;
    }

    // A body we refused is still on the wire: the connection cannot go on.
    bool keepAlive = ctx.req.keep_alive() && !tooLarge;
    ctx.res.keep_alive(keepAlive);
    boost::system::error_code wec;
    deadline.Arm(limits_.write);
    if (ctx.staticBody) {
      auto [ec] = co_await writeStatic(socket, ctx);
      wec = ec;
    } else if (ctx.req.method() == bhttp::verb::head) {
      ctx.res.prepare_payload();
      bhttp::response_serializer<bhttp::string_body> sr{ctx.res};
      auto [ec, n] = co_await bhttp::async_write_header(socket, sr, tuple_awaitable);
      wec = ec;
    } else {
      ctx.res.prepare_payload();
      auto [ec, n] = co_await bhttp::async_write(socket, ctx.res, tuple_awaitable);
      wec = ec;
    }
    deadline.Disarm();
    --repliesInFlight_;
    drain = tooLarge && !wec;
    if (wec || !keepAlive || closed_) break;
  }
  deadline.Forget();
  if (drain && !closed_) co_await drainBeforeClose(socket);
  unlist();
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace corvane::http
