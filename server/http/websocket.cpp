#include "http/websocket.h"

#include "lib/response.h"
#include "lib/tuple_awaitable.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace corvane::http {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace bhttp = boost::beast::http;

WsConn::WsConn(Connection conn) : ws_(std::move(conn.socket)), writing_(ws_.get_executor(), 1) {
  ws_.read_message_max(kReadLimit);
  ws_.binary(true);
  ws_.auto_fragment(false);
}

net::awaitable<std::shared_ptr<WsConn>> WsConn::Accept(Context& ctx, const OriginRule& allowed, std::string& why) {
  if (!websocket::is_upgrade(ctx.req)) {
    why = "request is not a websocket upgrade";
    lib::WriteHttpError(ctx, 400);
    co_return nullptr;
  }
  auto origin = ctx.req.find(bhttp::field::origin);
  auto host = ctx.req.find(bhttp::field::host);
  if (origin != ctx.req.end() &&
      !allowed(origin->value(), host == ctx.req.end() ? std::string_view{} : std::string_view(host->value()))) {
    why = "request origin not allowed";
    lib::WriteHttpError(ctx, 403);
    co_return nullptr;
  }
  auto conn = ctx.TakeConnection();
  if (!conn) {
    why = "connection not available for upgrade";
    lib::WriteHttpError(ctx, 500);
    co_return nullptr;
  }
  auto leftover = std::move(conn->buffer);
  auto self = std::make_shared<WsConn>(std::move(*conn));
  (void)leftover;  // a client may not send frames before the handshake answer
  // The server's stop closes it at once (closed already when the stop came
  // first).
  if (ctx.taken) {
    ctx.taken->Add(self, [weak = std::weak_ptr<WsConn>(self)] {
      if (auto conn = weak.lock()) conn->Close();
    });
  }
  if (self->Closed()) {
    why = "server stopping";
    co_return nullptr;
  }
  auto [ec] = co_await self->ws_.async_accept(ctx.req, tuple_awaitable);
  if (ec) {
    why = ec.message();
    self->Close();
    co_return nullptr;
  }
  co_return self;
}

net::awaitable<std::pair<boost::system::error_code, std::string>> WsConn::Read() {
  beast::flat_buffer buffer;
  auto [ec, n] = co_await ws_.async_read(buffer, tuple_awaitable);
  if (ec) co_return std::pair{ec, std::string{}};
  co_return std::pair{ec, beast::buffers_to_string(buffer.data())};
}

net::awaitable<boost::system::error_code> WsConn::Send(std::string payload) {
  if (closed_) co_return net::error::operation_aborted;
  auto [lockEc] = co_await writing_.async_send(boost::system::error_code{}, tuple_awaitable);
  if (lockEc) co_return lockEc;
  boost::system::error_code ec;
  if (closed_) {
    ec = net::error::operation_aborted;
  } else {
    // Closing the socket is the one way to end a write that is stuck: the
    // write then completes with an error. The timer's handler may run after
    // this frame is gone (an expiry queued just as the write finished), so it
    // shares its state and holds the connection only weakly.
    struct Deadline {
      bool writeDone = false;
      bool expired = false;
    };
    auto state = std::make_shared<Deadline>();
    net::steady_timer timer(ws_.get_executor());
    timer.expires_after(kWriteTimeout);
    timer.async_wait([weak = weak_from_this(), state](boost::system::error_code timerEc) {
      if (timerEc || state->writeDone) return;
      state->expired = true;
      if (auto self = weak.lock()) self->Close();
    });
    auto [wec, n] = co_await ws_.async_write(net::buffer(payload), tuple_awaitable);
    state->writeDone = true;
    timer.cancel();
    ec = state->expired ? net::error::timed_out : wec;
  }
  writing_.try_receive([](boost::system::error_code) {});
  co_return ec;
}

void WsConn::Close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  auto& socket = beast::get_lowest_layer(ws_);
  socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace corvane::http
