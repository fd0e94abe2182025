/*
 * Serves one bus over a UDP socket, answering each datagram to the endpoint that sent it. serve
 * treats every datagram as complete: a fresh FrameReader is fed the bytes and then flushed, so no
 * partial frame carries over to the next datagram. Replies go out inline, or, with a delay, are
 * pushed with their sender into a DelayQueue that sendHeld drains, and the || operator ends the
 * sender once the receiver stops. A failed send is printed and serving goes on, while a failed
 * receive throws.
 */
#include "devsim/udp_link.h"

#include "devsim/frame.h"
#include "devsim/reply_delay.h"
#include "devsim/responder.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include <array>
#include <cstdio>

namespace corvane::devsim {

namespace net = boost::asio;
using net::ip::udp;

namespace {
constexpr auto kAwait = net::as_tuple(net::use_awaitable);

using Addressed = std::pair<udp::endpoint, Bytes>;

// Sends the held replies as they fall due, one after the other.
net::awaitable<void> sendHeld(udp::socket& socket, DelayQueue<Addressed>& held) {
  while (true) {
    // Each held reply carries its own destination, so delayed replies still go to the client that
    // asked, even when several clients interleave.
    const auto [to, reply] = co_await held.Next();
    const auto [sendError, sent] = co_await socket.async_send_to(net::buffer(reply), to, kAwait);
    if (sendError == net::error::operation_aborted || sendError == net::error::bad_descriptor) co_return;
    if (sendError) std::fprintf(stderr, "udp send: %s\n", sendError.message().c_str());
  }
}

net::awaitable<void> serve(udp::socket& socket, Bus& bus, bool verbose, DelayQueue<Addressed>* held,
                           std::string_view at) {
  std::array<std::uint8_t, 2048> buffer{};
  udp::endpoint sender;
  while (true) {
    const auto [ec, n] = co_await socket.async_receive_from(net::buffer(buffer), sender, kAwait);
    if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) co_return;
    // An ICMP answer to an earlier reply may surface here; it is no reason to stop.
    if (ec == net::error::connection_refused) continue;
    // Any other receive error ends this device's coroutine with an exception, which the completion
    // handler in main turns into a stop of the whole process.
    if (ec) throw boost::system::system_error(ec, "udp receive");

    FrameReader reader;
    std::vector<Request> frames = reader.Feed(std::span(buffer.data(), n));
    // Frames still incomplete at the end of the datagram are flushed, because the rest of them
    // cannot arrive in a later datagram.
    for (Request& late : reader.Flush()) frames.push_back(std::move(late));
    // Formatted once per datagram; it feeds the verbose line and any send-error message.
    const std::string from = fmt::format("{}:{}", sender.address().to_string(), sender.port());

    for (const Bytes& reply : Respond(bus, frames, verbose, from, at)) {
      if (held) {
        held->Push({sender, reply});
        continue;
      }
      const auto [sendError, sent] = co_await socket.async_send_to(net::buffer(reply), sender, kAwait);
      // Other send errors are printed and skipped, so one unreachable client does not stop the
      // device.
      if (sendError == net::error::operation_aborted) co_return;
      if (sendError) std::fprintf(stderr, "udp send to %s: %s\n", from.c_str(), sendError.message().c_str());
    }
  }
}

}  // namespace

net::awaitable<void> ServeUdp(udp::socket& socket, Bus& bus, bool verbose, std::chrono::milliseconds replyDelay,
                              std::string at) {
  using namespace net::experimental::awaitable_operators;
  if (replyDelay.count() <= 0) {
    co_await serve(socket, bus, verbose, nullptr, at);
    co_return;
  }
  DelayQueue<Addressed> held(co_await net::this_coro::executor, replyDelay);
  // The receiver ends when the socket does; the sender then goes with it.
  co_await (serve(socket, bus, verbose, &held, at) || sendHeld(socket, held));
}

}  // namespace corvane::devsim
