#include "http/server.h"

#include "lib/response.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

namespace corvane::http {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using net::ip::tcp;

namespace {
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);

bool quietEnd(const boost::system::error_code& ec) {
  return ec == net::error::operation_aborted || ec == bhttp::error::end_of_stream ||
         ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::bad_descriptor || ec == net::error::broken_pipe;
}

void splitTarget(Context& ctx) {
  std::string_view target = ctx.req.target();
  auto q = target.find('?');
  ctx.path = std::string(target.substr(0, q));
  ctx.query = q == std::string_view::npos ? std::string{} : std::string(target.substr(q + 1));
}
}  // namespace

Server::Server(net::io_context& ioc) : ioc_(ioc), acceptor_(ioc) {}

boost::system::error_code Server::Listen(std::uint16_t port) {
  boost::system::error_code ec;
  tcp::endpoint endpoint(tcp::v6(), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) {
    // Every interface, IPv4 and IPv6 alike.
    acceptor_.set_option(net::ip::v6_only(false), ec);
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    ec.clear();
    acceptor_.bind(endpoint, ec);
  } else {
    // No IPv6 on this machine: fall back to IPv4 only.
    endpoint = tcp::endpoint(tcp::v4(), port);
    ec.clear();
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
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
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(tuple_awaitable);
    if (closed_) co_return boost::system::error_code{};
    if (ec) {
      // Running out of descriptors must not end the server for good.
      if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
          ec == net::error::connection_aborted) {
        continue;
      }
      co_return ec;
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

void Server::Close() {
  closed_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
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

  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.body_limit(kBodyLimit);
    Context ctx;

    auto [hec, hn] = co_await bhttp::async_read_header(socket, buffer, parser, tuple_awaitable);
    bool tooLarge = hec == bhttp::error::body_limit;
    if (hec && !tooLarge) {
      if (!quietEnd(hec) && hec != bhttp::error::partial_message) {
        // A request we cannot parse gets a plain 400 before we hang up.
        Reply bad{bhttp::status::bad_request, 11};
        bad.set(bhttp::field::content_type, "application/json");
        bad.body() = "{\"message\":\"Bad Request\"}\n";
        bad.keep_alive(false);
        bad.prepare_payload();
        co_await bhttp::async_write(socket, bad, tuple_awaitable);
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
    ctx.takeConnection = [&]() -> std::optional<Connection> {
      unlist();
      return Connection{std::move(socket), std::move(buffer)};
    };

    ++repliesInFlight_;
    co_await Handle(ctx);
    if (ctx.hijacked) {
      --repliesInFlight_;
      co_return;
    }

    // A body we refused is still on the wire: the connection cannot go on.
    bool keepAlive = ctx.req.keep_alive() && !tooLarge;
    ctx.res.keep_alive(keepAlive);
    ctx.res.prepare_payload();
    boost::system::error_code wec;
    if (ctx.req.method() == bhttp::verb::head) {
      bhttp::response_serializer<bhttp::string_body> sr{ctx.res};
      auto [ec, n] = co_await bhttp::async_write_header(socket, sr, tuple_awaitable);
      wec = ec;
    } else {
      auto [ec, n] = co_await bhttp::async_write(socket, ctx.res, tuple_awaitable);
      wec = ec;
    }
    --repliesInFlight_;
    if (wec || !keepAlive || closed_) break;
  }
  unlist();
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace corvane::http
