/*
 * Serves a bus of devices over one serial line. OpenSerial opens the tty and sets its line
 * options, and ServeSerial then runs serve, which reads byte chunks into a FrameReader and answers
 * each frame it completes. With no delay, each reply is written inline before the next read. With
 * a delay, serve pushes replies into a DelayQueue that writeHeld drains, and the || operator
 * cancels whichever coroutine is still running once the other ends. Both coroutines share the port
 * and the queue.
 */
#include "devsim/serial_link.h"

#include "devsim/frame.h"
#include "devsim/reply_delay.h"
#include "devsim/responder.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <variant>

namespace corvane::devsim {

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

namespace {

constexpr auto kAwait = net::as_tuple(net::use_awaitable);

// A cancelled operation or a closed descriptor is the normal end of the line: the port was closed
// or the context is stopping. It is not an error.
bool endOfLine(const boost::system::error_code& ec) {
  return ec == net::error::operation_aborted || ec == net::error::bad_descriptor;
}

}  // namespace

void OpenSerial(net::serial_port& port, const std::string& path, unsigned baud) {
  port.open(path);
  port.set_option(net::serial_port::baud_rate(baud));
  port.set_option(net::serial_port::character_size(8));
  port.set_option(net::serial_port::parity(net::serial_port::parity::none));
  port.set_option(net::serial_port::stop_bits(net::serial_port::stop_bits::one));
  port.set_option(net::serial_port::flow_control(net::serial_port::flow_control::none));
}

namespace {

// Writes the held replies as they fall due, one after the other.
net::awaitable<void> writeHeld(net::serial_port& port, DelayQueue<Bytes>& held) {
  while (true) {
    const Bytes reply = co_await held.Next();
    // Writes finish one after another, so held replies reach the line in the order they were
    // pushed.
    const auto [writeError, written] = co_await net::async_write(port, net::buffer(reply), kAwait);
    if (endOfLine(writeError)) co_return;
    if (writeError) throw boost::system::system_error(writeError, "serial write");
  }
}

net::awaitable<void> serve(net::serial_port& port, Bus& bus, bool verbose, DelayQueue<Bytes>* held) {
  net::steady_timer idle(co_await net::this_coro::executor);
  std::array<std::uint8_t, 512> buffer{};
  FrameReader reader;

  while (true) {
    std::vector<Request> frames;
    boost::system::error_code ec;
    std::size_t n = 0;
    // The idle timer is raced only while the reader holds part of a frame. With nothing pending,
    // the read may wait forever.
    if (reader.Pending()) {
      idle.expires_after(kSerialIdle);
      auto first = co_await (port.async_read_some(net::buffer(buffer), kAwait) || idle.async_wait(kAwait));
      // Index 1 means the timer won and the read was cancelled. The reader gives up its partial
      // frame and whatever Flush returns is answered. ec and n stay zero, so the Feed step below
      // is skipped.
      if (first.index() == 1) {
        frames = reader.Flush();
      } else {
        std::tie(ec, n) = std::get<0>(first);
      }
    } else {
      std::tie(ec, n) = co_await port.async_read_some(net::buffer(buffer), kAwait);
    }
    if (endOfLine(ec)) co_return;
    if (ec) throw boost::system::system_error(ec, "serial read");
    // A chunk can complete several frames or none, and leftover bytes stay in the reader for the
    // next pass.
    if (n > 0) frames = reader.Feed(std::span(buffer.data(), n));

    // A serial line has no sender address, so `from` is empty.
    for (const Bytes& reply : Respond(bus, frames, verbose, {})) {
      if (held) {
        held->Push(reply);
        continue;
      }
      // Awaited inline, so without a delay the next read starts only after every reply to this
      // chunk is written.
      const auto [writeError, written] = co_await net::async_write(port, net::buffer(reply), kAwait);
      if (endOfLine(writeError)) co_return;
      if (writeError) throw boost::system::system_error(writeError, "serial write");
    }
  }
}

}  // namespace

net::awaitable<void> ServeSerial(net::serial_port& port, Bus& bus, bool verbose, std::chrono::milliseconds replyDelay) {
  if (replyDelay.count() <= 0) {
    co_await serve(port, bus, verbose, nullptr);
    co_return;
  }
  // The queue lives in this frame, so it outlives both coroutines that use it.
  DelayQueue<Bytes> held(co_await net::this_coro::executor, replyDelay);
  // The reader ends when the line does; the writer then goes with it.
  co_await (serve(port, bus, verbose, &held) || writeHeld(port, held));
}

}  // namespace corvane::devsim
