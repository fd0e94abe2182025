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
  for (auto* socket : open_) {
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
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

net::awaitable<void> Server::session(tcp::socket socket) {
  auto self = open_.insert(open_.end(), &socket);
  bool listed = true;
  auto unlist = [&] {
    if (listed) open_.erase(self);
    listed = false;
  };
  beast::flat_buffer buffer;
  // Set when we answered a request that is still partly on the wire.
  bool drain = false;

  while (!closed_) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    parser.body_limit(kBodyLimit);
    Context ctx;

    auto [hec, hn] = co_await bhttp::async_read_header(socket, buffer, parser, tuple_awaitable);
    // A request that arrives after the stop is not answered.
    if (closed_) break;
    bool tooLarge = hec == bhttp::error::body_limit;
    if (hec && !tooLarge) {
      if (!quietEnd(hec) && hec != bhttp::error::partial_message) {
        // A request we cannot parse gets a plain 400 (431 for headers over
        // kHeaderLimit) before we hang up.
        bool headersTooLarge = hec == bhttp::error::header_limit;
        Reply bad{headersTooLarge ? bhttp::status::request_header_fields_too_large : bhttp::status::bad_request, 11};
        bad.set(bhttp::field::content_type, "application/json");
        bad.body() = headersTooLarge ? "{\"message\":\"Request Header Fields Too Large\"}\n"
                                     : "{\"message\":\"Bad Request\"}\n";
        bad.keep_alive(false);
        bad.prepare_payload();
        auto [wec, wn] = co_await bhttp::async_write(socket, bad, tuple_awaitable);
        drain = !wec;
      }
      break;
    }
    if (!tooLarge) {
      auto [bec, bn] = co_await bhttp::async_read(socket, buffer, parser, tuple_awaitable);
      tooLarge = bec == bhttp::error::body_limit;
      if (bec && !tooLarge) break;
    }
    ctx.req = parser.release();
    ctx.bodyTooLarge = tooLarge;
    splitTarget(ctx);
    ctx.res.version(ctx.req.version());
    bool counted = true;
    ctx.takeConnection = [&]() -> std::optional<Connection> {
      unlist();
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
    --repliesInFlight_;
    drain = tooLarge && !wec;
    if (wec || !keepAlive || closed_) break;
  }
  if (drain && !closed_) co_await drainBeforeClose(socket);
  unlist();
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace corvane::http
