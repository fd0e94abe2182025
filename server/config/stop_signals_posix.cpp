/*
 * A detached coroutine waits on a signal_set for SIGINT and SIGTERM. It puts each signal number
 * into the stop queue without waiting: try_send drops the number when the queue is already full.
 * The coroutine and the returned holder share the signal_set.
 */
#if !defined(_WIN32)

#include "config/stop_signals.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>

namespace corvane::config {
namespace net = boost::asio;

namespace {

net::awaitable<void> forwardSignals(std::shared_ptr<net::signal_set> signals, StopQueue& stop) {
  for (;;) {
    auto [ec, sig] = co_await signals->async_wait(net::as_tuple(net::use_awaitable));
    // Any wait error ends the forwarding for good.
    if (ec) co_return;
    stop.try_send(boost::system::error_code{}, sig);
  }
}

}  // namespace

std::shared_ptr<void> SubscribeStopSignals(net::io_context& io, StopQueue& stop) {
  auto signals = std::make_shared<net::signal_set>(io, SIGINT, SIGTERM);
  // The coroutine holds its own shared_ptr, so the set stays alive while it runs.
  net::co_spawn(io, forwardSignals(signals, stop), net::detached);
  return signals;
}

}  // namespace corvane::config

#endif
