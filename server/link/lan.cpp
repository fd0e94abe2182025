// GET /lan: a browser page's link to the devices on the network.
#include "link/lan.h"

#include "lib/dotted_quad.h"
#include "lib/error_text.h"
#include "lib/tuple_awaitable.h"
#include "link/link_end.h"
#include "link/model.h"
#include "search/search.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <exception>
#include <stdexcept>

namespace corvane::link {
using search::broadcast;

namespace net = boost::asio;
using boost::system::error_code;

namespace {
// A random version-4 UUID, 36 characters, lower-case.
std::string newClientId() {
  static thread_local boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

bool queueGone(const error_code& ec) {
  return ec == net::experimental::error::channel_closed || ec == net::experimental::error::channel_cancelled;
}

// Sent after every search, whatever its outcome.
Resp searchDone() {
  Resp done;
  done.Code = 200;
  done.Message = std::string("OK");
  done.Cmd = "broadcast";
  return done;
}

// A dotted quad, or IPv6 in any of its written forms.
std::optional<net::ip::address> parseAddress(const std::string& text) {
  if (auto v4 = lib::ParseDottedQuad(text)) return net::ip::address(*v4);
  if (text.find(':') == std::string::npos) return std::nullopt;
  error_code ec;
  auto ip = net::ip::make_address_v6(text, ec);
  if (ec) return std::nullopt;
  return net::ip::address(ip);
}

// Takes each block the hub hands this page and sends the page one reply per
// good frame in it. Ends when the hub closes the page's queue; until then it
// keeps taking, also while the page's connection is going away, so that the
// hub is never held up by a page that has left.
net::awaitable<void> forwardReplies(std::shared_ptr<lib::WsClient> client, std::shared_ptr<http::WsConn> ws) {
  // Kept across blocks: its room is reused, most blocks hold one frame.
  std::vector<std::string> replies;
  for (;;) {
    auto [ec, block] = co_await client->Send.async_receive(tuple_awaitable);
    if (ec) co_return;
    if (!block) continue;
    replies.clear();
    const bool debug = zlog::Logger.Enabled(zlog::Level::Debug);
    lib::HandlerData(block->Data, [&replies, &from = block->Addr, debug](lib::DataPack reply) {
      if (debug) zlog::Logger.Debug("ret", {zlog::Any("DataPack", reply.ToJson())});
      if (auto resp = FromReply(reply, from)) replies.push_back(resp->JSON());
    });
    // A failed write is left to the read loop, which sees the dead link.
    for (std::string& text : replies) co_await ws->Send(std::move(text));
  }
}

// Serves the page's requests until its link fails: the connection, or the
// send queue once the UDP socket has been given up.
net::awaitable<void> readLoop(http::WsConn& ws, const LanDeps& deps) {
  for (;;) {
    auto [readEc, text] = co_await ws.Read();
    if (readEc) {
      if (ExpectedLinkEnd(readEc)) {
        zlog::Logger.Info(readEc.message());
      } else {
        zlog::Logger.Error(readEc.message());
      }
      co_return;
    }
    DecodedReq decoded = DecodeReq(text);
    if (decoded.error) {
      zlog::Logger.Error(*decoded.error);
      std::string reply = ErrorResp(*decoded.error).From(decoded.req).JSON();
      co_await ws.Send(std::move(reply));
      continue;
    }
    const Req& req = decoded.req;
    std::optional<lib::DataPack> record = ToDataPack(req, Transport::Lan);
    if (!record) continue;  // not a command we know: no answer
    std::vector<std::uint8_t> frame = record->Build();
    if (zlog::Logger.Enabled(zlog::Level::Debug)) zlog::Logger.Debug("send", {zlog::Any("DataPack", record->ToJson())});

    if (req.Cmd == "search" && req.IP.empty()) {
      error_code ec = co_await broadcast(std::move(frame), *deps.queue);
      if (queueGone(ec)) {
        zlog::Logger.Error(ec.message());
        co_return;
      }
      if (ec) {
        std::string text = lib::ErrorText(ec);
        zlog::Logger.Error(text);
        std::string reply = ErrorResp(text).From(req).JSON();
        co_await ws.Send(std::move(reply));
      }
      std::string done = searchDone().JSON();
      co_await ws.Send(std::move(done));
      continue;
    }

    // The device's answer comes back through the shared socket and the hub.
    // (Named, not a braced temporary inside co_await: g++ 12 destroys such a
    // temporary twice.)
    Pack pack{parseAddress(req.IP), kDevicePort, std::move(frame)};
    error_code ec = co_await Enqueue(*deps.queue, std::move(pack));
    if (ec) {
      zlog::Logger.Error(ec.message());
      co_return;
    }
  }
}

net::awaitable<void> serveLan(http::Context& ctx, LanDeps deps) {
  std::string why;
  std::shared_ptr<http::WsConn> ws = co_await http::WsConn::Accept(ctx, deps.originRule, why);
  if (!ws) {
    zlog::Logger.Error("websocket client connect error", {zlog::Str("channel", "")});
    co_return;
  }
  auto executor = co_await net::this_coro::executor;
  auto client = std::make_shared<lib::WsClient>(executor, newClientId(), std::string(kLanGroup), 0);
  co_await deps.hub->Register.async_send(error_code{}, client, tuple_awaitable);
  net::co_spawn(executor, forwardReplies(client, ws), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      zlog::Logger.Error(ex.what(), {zlog::Str("Call", "lan forward")});
    }
  });

  co_await readLoop(*ws, deps);

  // Leave the hub first: it closes the page's queue, which ends the
  // forwarding task. Only then close the connection.
  co_await deps.hub->UnRegister.async_send(error_code{}, client, tuple_awaitable);
  ws->Close();
}

}  // namespace

http::Handler lanHandler(LanDeps deps) {
  if (!deps.hub || !deps.queue || !deps.originRule) {
    throw std::invalid_argument("lanHandler needs the hub, the send queue and the origin rule");
  }
  return [deps = std::move(deps)](http::Context& ctx) { return serveLan(ctx, deps); };
}

}  // namespace corvane::link
