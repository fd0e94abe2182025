// The operating system's stop requests, delivered into the stop queue: one
// file per platform (stop_signals_*.cpp). Linux: SIGINT (Ctrl+C) and
// SIGTERM. Windows: Ctrl+C and Ctrl+Break as SIGINT; closing the console
// window, logging off and shutting down as SIGTERM.
#pragma once

#include "config/stop.h"

#include <boost/asio/io_context.hpp>

#include <memory>

namespace corvane::config {

// Starts the delivery; it lasts as long as the returned holder. A request that
// finds the queue full is dropped. Requests are handed over on `io`'s thread.
std::shared_ptr<void> SubscribeStopSignals(boost::asio::io_context& io, StopQueue& stop);

}  // namespace corvane::config
