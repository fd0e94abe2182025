// The device's serial side: every device of the bus behind one tty.
#pragma once

#include "devsim/device.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/serial_port.hpp>

#include <chrono>
#include <string>

namespace corvane::devsim {

// A frame still incomplete after this long without a byte is given up. A
// request arrives in one burst, so a pause this long means the rest of it is
// lost; giving up lets a good frame caught behind it through.
inline constexpr std::chrono::milliseconds kSerialIdle{50};

// Opens the tty at `path`: raw, `baud`, 8 data bits, no parity, 1 stop bit,
// no flow control. Throws boost::system::system_error.
void OpenSerial(boost::asio::serial_port& port, const std::string& path, unsigned baud);

// Answers the requests on `port` until it is closed or the io_context stops.
// Throws boost::system::system_error when the line fails. With a
// `replyDelay`, each reply goes that much later.
boost::asio::awaitable<void> ServeSerial(boost::asio::serial_port& port, Bus& bus, bool verbose,
                                         std::chrono::milliseconds replyDelay = {});

}  // namespace corvane::devsim
