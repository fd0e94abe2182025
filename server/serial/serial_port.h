// One serial port held by one link: opened by name and exclusively, with the
// line settings of the device links.
#pragma once

#include "serial/serial_device.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace corvane::serial {

enum class PortOp { Open, Read, Write };

// The text a link puts into an error reply for a failed port operation:
// "Serial port busy", "Serial port not found", "Invalid serial port" (the
// device refuses the settings or is no terminal), "Port has been closed: " +
// the reason (a read ended by closing the port), otherwise the system's text.
std::string PortErrorText(PortOp op, const boost::system::error_code& ec);

// The ports this process holds, by resolved path. A second open of a port by
// this process must fail even for root, whom the terminal's exclusive mode
// does not stop. Every link registers here for as long as its port is open.
class PortRegistry {
 public:
  // False when `path` is already held.
  bool Claim(const std::string& path);
  void Release(const std::string& path);
  bool Held(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> held_;
};

// The registry of this process.
PortRegistry& OpenPorts();

class SerialPort {
 public:
  explicit SerialPort(const boost::asio::any_io_executor& executor, PortRegistry& registry = OpenPorts());
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the port `name` (a serial device as SerialDevicePath takes it;
  // anything else is refused unopened) exclusively: in this process through
  // the registry, between processes as serial_device.h says. Line settings: `baud` (0 selects 9600), 8 data
  // bits, no parity, 1 stop bit, no flow control, DTR and RTS on. A device
  // without modem lines (a pseudo-terminal) runs without DTR and RTS.
  // Errors: EBUSY when held, the system's error otherwise (see PortErrorText).
  boost::system::error_code Open(const std::string& name, std::int64_t baud);

  // Reads what is there, at least one byte. Fails with operation_aborted once
  // the port has been closed.
  boost::asio::awaitable<std::pair<boost::system::error_code, std::size_t>> ReadSome(std::span<std::uint8_t> into);
  // Writes all of `bytes`; the count is what the system reported written.
  boost::asio::awaitable<std::pair<boost::system::error_code, std::size_t>> Write(std::span<const std::uint8_t> bytes);
  // Waits until everything written has left the port: as long as the line
  // needs (a frame's time at the baud rate). The wait runs on the pool of
  // blocking calls, on a descriptor of its own, so the I/O thread goes on
  // and a close meanwhile cannot hand the wait another file.
  boost::asio::awaitable<boost::system::error_code> Drain();
  // Ends a pending read (operation_aborted), releases the lock and the
  // registry entry. A second call does nothing.
  void Close();
  bool IsOpen() const { return port_.is_open(); }

 private:
  boost::system::error_code configure(std::int64_t baud);

  boost::asio::serial_port port_;
  PortRegistry& registry_;
  std::string claimed_;  // the resolved path held in the registry; empty when none
  std::function<void()> restore_;  // puts back the device's settings from before the open
};

}  // namespace corvane::serial
