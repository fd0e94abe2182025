// One serial link is three tasks: the link task (this request's own: WebSocket
// reads, port writes, error replies to requests), the reader task (port reads,
// one byte at a time) and the parser task (reply frames to replies). The reader
// hands each byte to the parser over a channel of capacity 0, so bytes are
// never lost or reordered between them. All three write the WebSocket; WsConn
// keeps whole messages from interleaving.
#include "serial/searial.h"

#include "lib/pack.h"
#include "lib/response.h"
#include "lib/tuple_awaitable.h"
#include "link/model.h"
#include "serial/serial_port.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <exception>
#include <functional>
#include <memory>

namespace corvane::serial {
using link::DecodedReq;
using link::DecodeReq;
using link::Transport;
using link::ErrorResp;
using link::FromReply;
using link::Resp;
using link::ToDataPack;

namespace net = boost::asio;
using boost::system::error_code;
using zlog::Logger;

namespace {

// Signals that a task has ended (capacity 1: the completion never waits).
using Done = net::experimental::channel<void(error_code)>;

// What the three tasks of one link share. The link task owns the life of the
// link; the others keep it alive until they have ended.
struct Link {
  Link(std::shared_ptr<http::WsConn> conn, const net::any_io_executor& ex)
      : ws(std::move(conn)), port(ex), bytes(ex, 0), readerDone(ex, 1), parserDone(ex, 1) {}

  std::shared_ptr<http::WsConn> ws;
  SerialPort port;
  lib::ByteChannel bytes;
  Done readerDone;
  Done parserDone;
};

void logPackDebug(std::string_view key, const lib::DataPack& pack) {
  if (!Logger.Enabled(zlog::Level::Debug)) return;
  Logger.Debug("DataPack", {zlog::Any(key, boost::json::value(pack.ToJson()))});
}

// Reads the port one byte per read and hands each byte to the parser. A failed
// read (also the one that closing the port ends) is reported to the browser and
// closes the WebSocket, which ends the link task's read loop.
net::awaitable<void> readPort(std::shared_ptr<Link> link) {
  std::uint8_t byte = 0;
  for (;;) {
    auto [ec, n] = co_await link->port.ReadSome(std::span(&byte, 1));
    if (ec) {
      std::string text = PortErrorText(PortOp::Read, ec);
      co_await link->ws->Send(ErrorResp(text).JSON());
      // Aborted: the link closed the port itself (its page closed, or the
      // server stops); any other ending lost the line.
      if (ec == net::error::operation_aborted) {
        Logger.Info(text, {zlog::Str("Call", "port Read")});
      } else {
        Logger.Error(text, {zlog::Str("Call", "port Read")});
      }
      link->ws->Close();
      co_return;
    }
    if (n == 0) continue;
    // The channel is closed only after this task has ended.
    auto [sendEc] = co_await link->bytes.async_send(error_code{}, byte, tuple_awaitable);
    if (sendEc) co_return;
  }
}

net::awaitable<void> parseReplies(std::shared_ptr<Link> link) {
  // The handler borrows the link, which this task's own `link` keeps alive
  // until the loop has ended. With g++ 12 a shared_ptr captured by a lambda
  // that was a temporary of the co_await expression got released once too
  // often (AddressSanitizer saw the link freed while this task still held
  // it), so the handler is a named local that owns nothing.
  Link* borrowed = link.get();
  std::function<net::awaitable<void>(lib::DataPack)> onReply =
      [borrowed](lib::DataPack pack) -> net::awaitable<void> {
    logPackDebug("ret", pack);
    std::optional<Resp> resp = FromReply(pack, "");
    if (!resp) co_return;
    // A failed send means the WebSocket is gone; the link task ends the link.
    co_await borrowed->ws->Send(resp->JSON());
  };
  co_await lib::HandlerDataLoop(link->bytes, std::move(onReply));
}

// Starts `task` and has `done` of `link` signalled when it ends, however it
// ends.
void spawnTask(const net::any_io_executor& ex, net::awaitable<void> task, std::shared_ptr<Link> link,
               Done Link::*done, std::string_view what) {
  net::co_spawn(ex, std::move(task), [link, done, what](std::exception_ptr failure) {
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        Logger.Error(e.what(), {zlog::Str("Call", what)});
      } catch (...) {
        Logger.Error("unknown exception", {zlog::Str("Call", what)});
      }
    }
    ((*link).*done).try_send(error_code{});
  });
}

// Closes the WebSocket and the port, then waits for the reader (whose pending
// read the close ends) and, once the byte channel is closed, for the parser.
net::awaitable<void> closeLink(Link& link) {
  link.ws->Close();
  link.port.Close();
  co_await link.readerDone.async_receive(tuple_awaitable);
  link.bytes.close();
  co_await link.parserDone.async_receive(tuple_awaitable);
}

net::awaitable<void> serveLink(std::shared_ptr<http::WsConn> ws, std::string name, std::int64_t baud) {
  auto ex = co_await net::this_coro::executor;
  auto link = std::make_shared<Link>(std::move(ws), ex);

  if (error_code ec = link->port.Open(name, baud)) {
    co_await link->ws->Send(ErrorResp(PortErrorText(PortOp::Open, ec)).JSON());
    link->ws->Close();
    co_return;
  }

  spawnTask(ex, readPort(link), link, &Link::readerDone, "serial reader");
  spawnTask(ex, parseReplies(link), link, &Link::parserDone, "serial parser");

  for (;;) {
    auto [readEc, message] = co_await link->ws->Read();
    if (readEc) {
      Logger.Debug(readEc.message());
      break;
    }
    DecodedReq decoded = DecodeReq(message);
    if (decoded.error) {
      co_await link->ws->Send(ErrorResp(*decoded.error).From(decoded.req).JSON());
      continue;
    }
    std::optional<lib::DataPack> pack = ToDataPack(decoded.req, Transport::Serial);
    if (!pack) continue;
    std::vector<std::uint8_t> frame = pack->Build();
    auto [writeEc, written] = co_await link->port.Write(frame);
    if (writeEc) {
      std::string text = PortErrorText(PortOp::Write, writeEc);
      co_await link->ws->Send(ErrorResp(text).From(decoded.req).JSON());
      Logger.Error(text);
      co_await closeLink(*link);
      co_return;
    }
    // Only the wait matters; a failure here shows up on the next write or read.
    (void)co_await link->port.Drain();
    Logger.Debug("Send", {zlog::Int("byte", static_cast<std::int64_t>(written))});
    logPackDebug("send", *pack);
  }
  co_await closeLink(*link);
}

net::awaitable<void> openLink(http::Context& ctx, http::OriginRule originRule) {
  auto baud = ParseBaudRate(ctx.QueryParam("baudRate"));
  if (!baud) {
    lib::Response{.Data = std::nullopt, .Message = lib::Error{baud.error()}}.JSON(ctx);
    co_return;
  }
  std::string name = ctx.QueryParam("name");
  std::string why;
  std::shared_ptr<http::WsConn> ws = co_await http::WsConn::Accept(ctx, originRule, why);
  if (!ws) {
    // This route has no "channel" path parameter; the field stays empty.
    Logger.Error("websocket client connect error", {zlog::Str("channel", "")});
    co_return;
  }
  co_await serveLink(std::move(ws), std::move(name), *baud);
}

}  // namespace

boost::system::result<std::int64_t, std::string> ParseBaudRate(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (ec == std::errc::result_out_of_range) return "baudRate " + quoted + ": value out of range";
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() ||
      (text.size() != digits.size() && digits.front() == '-'))
    return "baudRate " + quoted + ": invalid syntax";
  return value;
}

http::Handler searialHandler(http::OriginRule originRule) {
  return [originRule = std::move(originRule)](http::Context& ctx) { return openLink(ctx, originRule); };
}

}  // namespace corvane::serial
