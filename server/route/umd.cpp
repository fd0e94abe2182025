#include "route/umd.h"

#include "lib/dotted_quad.h"
#include "lib/error_text.h"
#include "lib/pack.h"
#include "lib/response.h"
#include "route/umd_body.h"
#include "zlog/zlog.h"

#include <boost/beast/http/field.hpp>

#include <cctype>

namespace corvane::route {
using link::AddressText;
using link::Pack;
using link::SendOutcome;
using link::SendQueue;
using link::kDevicePort;

namespace net = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

// Only JSON bodies are read: a page of another site can post text/plain to us
// without asking first, but never application/json.
bool isJson(const http::Context& ctx) {
  auto it = ctx.req.find(bhttp::field::content_type);
  if (it == ctx.req.end()) return false;
  std::string_view type = it->value();
  type = type.substr(0, type.find(';'));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  std::string lower;
  for (char c : type) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "application/json";
}

void fail(http::Context& ctx, std::string text) { lib::Response{.Message = lib::Error{std::move(text)}}.JSON(ctx); }

// Checks what the body may be before binding it; false when already answered.
bool acceptBody(http::Context& ctx) {
  if (ctx.req.body().empty() || isJson(ctx)) return true;
  lib::Response{.Code = 415, .Message = std::string("Unsupported Media Type: the body must be application/json")}.JSON(ctx);
  return false;
}

// The destination of a datagram; nullopt with the reply written when the
// address or the port cannot be one (a port beyond 16 bits would silently go
// elsewhere). The address is IPv4 in dotted decimal, four numbers 0 to 255
// without leading zeros, as the UMD pages check it; the texts are theirs.
std::optional<Pack> destination(http::Context& ctx, const std::string& ip, std::int64_t port) {
  if (port < 0 || port > 65535) {
    fail(ctx, "Port out of range: " + std::to_string(port));
    return std::nullopt;
  }
  if (ip.empty()) {
    fail(ctx, std::string(kIpEmpty));
    return std::nullopt;
  }
  auto address = lib::ParseDottedQuad(ip);
  if (!address) {
    fail(ctx, std::string(kIpInvalid) + ": " + ip);
    return std::nullopt;
  }
  Pack pack;
  pack.IP = net::ip::address(*address);
  pack.Port = static_cast<std::uint16_t>(port);
  return pack;
}

// Answers once the datagram has been sent (or has failed): "ok", or 500 with
// the error's text.
net::awaitable<void> send(http::Context& ctx, SendQueue& queue, Pack pack) {
  zlog::Logger.Debug("Send", {zlog::Str("byte", lib::HexBytes(pack.Data))});
  std::string to = AddressText(pack.IP) + ":" + std::to_string(pack.Port == 0 ? kDevicePort : pack.Port);
  SendOutcome outcome = co_await SendAndWait(queue, std::move(pack));
  if (outcome.queue) {
    fail(ctx, "UDP link is not running: " + lib::ErrorText(outcome.queue));
    co_return;
  }
  if (outcome.send) {
    std::string text = lib::ErrorText(outcome.send);
    zlog::Logger.Error(text, {zlog::Str("IP", to)});
    fail(ctx, text + " (" + to + ")");
    co_return;
  }
  lib::Response{.Message = std::string("ok")}.JSON(ctx);
}

}  // namespace

http::Handler umdV3Handler(std::shared_ptr<SendQueue> queue) {
  return [queue](http::Context& ctx) -> net::awaitable<void> {
    if (!acceptBody(ctx)) co_return;
    auto body = BindUMD(ctx.req.body());
    if (!body) {
      fail(ctx, body.error());
      co_return;
    }
    auto pack = destination(ctx, body->IP, body->Port);
    if (!pack) co_return;
    pack->Data = tlsumd::v31::Compose(*body);
    co_await send(ctx, *queue, std::move(*pack));
  };
}

http::Handler umdV5Handler(std::shared_ptr<SendQueue> queue) {
  return [queue](http::Context& ctx) -> net::awaitable<void> {
    if (!acceptBody(ctx)) co_return;
    auto body = BindComposeMessage(ctx.req.body());
    if (!body) {
      fail(ctx, body.error());
      co_return;
    }
    auto packet = tlsumd::v5::Compose(*body);
    if (!packet) {
      fail(ctx, packet.error());
      co_return;
    }
    auto pack = destination(ctx, body->IP, body->Port);
    if (!pack) co_return;
    pack->Data = std::move(*packet);
    co_await send(ctx, *queue, std::move(*pack));
  };
}

}  // namespace corvane::route
