/*
 * Opens, configures and closes one serial port for a link, and turns port errors into the text
 * links send back. Open resolves the name to one device path and claims that path in a
 * process-wide registry. It then opens, locks and configures the device through the platform
 * functions of serial_device.h. Any failure after the claim goes through Close, which restores the
 * device settings, unlocks, closes and releases the claim. ReadSome, Write and Drain answer a
 * closed port with an error without touching it, and Drain runs its blocking wait on the pool of
 * blocking calls.
 */
#include "serial/serial_port.h"

#include "lib/blocking.h"
#include "lib/tuple_awaitable.h"
#include "serial/serial_device.h"
#include "serial/serial_name.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <climits>

namespace corvane::serial {
namespace net = boost::asio;
namespace errc = boost::system::errc;
using boost::system::error_code;

namespace {
constexpr std::int64_t kDefaultBaud = 9600;

}  // namespace

std::string PortErrorText(PortOp op, const error_code& ec) {
  switch (op) {
    case PortOp::Open:
      // Errors are compared by condition, so a busy code from the registry or from PortOpenError
      // both read "Serial port busy"; an Open error matching none of these falls through to the
      // system text.
      if (ec == errc::no_such_file_or_directory) return "Serial port not found";
      if (ec == errc::device_or_resource_busy || ec == errc::operation_would_block ||
          ec == errc::resource_unavailable_try_again)
        return "Serial port busy";
      if (ec == errc::inappropriate_io_control_operation || ec == errc::invalid_argument)
        return "Invalid serial port";
      break;
    case PortOp::Read:
      if (ec == net::error::operation_aborted) return "Port has been closed: " + ec.message();
      break;
    case PortOp::Write:
      break;
  }
  return ec.message();
}

bool PortRegistry::Claim(const std::string& path) {
  std::lock_guard lock(mutex_);
  // insert reports false for a path already in the set, so of two links claiming one resolved path
  // only the first succeeds.
  return held_.insert(path).second;
}

void PortRegistry::Release(const std::string& path) {
  std::lock_guard lock(mutex_);
  held_.erase(path);
}

bool PortRegistry::Held(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return held_.contains(path);
}

PortRegistry& OpenPorts() {
  // A function-local static, built on first use and shared by every SerialPort made with the
  // default registry.
  static PortRegistry registry;
  return registry;
}

SerialPort::SerialPort(const net::any_io_executor& executor, PortRegistry& registry)
    : port_(executor), registry_(registry) {}

SerialPort::~SerialPort() { Close(); }

error_code SerialPort::Open(const std::string& name, std::int64_t baud) {
  // One port can be reached under several names (symlinks); the registry
  // holds the one it resolves to, and that is what gets opened.
  std::string path;
  // A refused name is never claimed or opened, so nothing needs undoing.
  if (error_code ec = SerialDevicePath(name, path)) return ec;
  if (!registry_.Claim(path)) return errc::make_error_code(errc::device_or_resource_busy);
  // claimed_ is set before the open so that Close, reached on any later failure, releases the
  // claim.
  claimed_ = path;

  error_code ec = OpenDevice(port_, claimed_, restore_);
  if (ec) ec = PortOpenError(ec);
  if (!ec) ec = LockPort(port_.native_handle());
  if (!ec) ec = configure(baud);
  // Close restores, unlocks and closes whatever got opened and releases the claim, so a failed
  // Open leaves the port free for another try.
  if (ec) Close();
  return ec;
}

error_code SerialPort::configure(std::int64_t baud) {
  if (baud == 0) baud = kDefaultBaud;
  // Example: 0 becomes 9600, while -1 or 5000000000 lie outside unsigned and are refused here
  // before the cast below.
  if (baud < 0 || baud > UINT_MAX) return errc::make_error_code(errc::invalid_argument);
  using base = net::serial_port_base;
  error_code ec;
  // Each setting is tried only while none before it failed; the first error is returned, and Open
  // then closes the port.
  port_.set_option(base::baud_rate(static_cast<unsigned>(baud)), ec);
  if (!ec) port_.set_option(base::character_size(8), ec);
  if (!ec) port_.set_option(base::parity(base::parity::none), ec);
  if (!ec) port_.set_option(base::stop_bits(base::stop_bits::one), ec);
  if (!ec) port_.set_option(base::flow_control(base::flow_control::none), ec);
  if (!ec) ec = RaiseModemLines(port_.native_handle());
  return ec;
}

net::awaitable<std::pair<error_code, std::size_t>> SerialPort::ReadSome(std::span<std::uint8_t> into) {
  // A closed port answers operation_aborted, the same error a read ended by Close gets, so callers
  // handle both alike.
  if (!port_.is_open()) co_return std::pair{error_code(net::error::operation_aborted), std::size_t{0}};
  auto [ec, n] = co_await port_.async_read_some(net::buffer(into.data(), into.size()), tuple_awaitable);
  co_return std::pair{ec, n};
}

net::awaitable<std::pair<error_code, std::size_t>> SerialPort::Write(std::span<const std::uint8_t> bytes) {
  if (!port_.is_open()) co_return std::pair{error_code(net::error::bad_descriptor), std::size_t{0}};
  auto [ec, n] = co_await net::async_write(port_, net::buffer(bytes.data(), bytes.size()), tuple_awaitable);
  co_return std::pair{ec, n};
}

net::awaitable<error_code> SerialPort::Drain() {
  if (!port_.is_open()) co_return net::error::bad_descriptor;
  error_code ec;
  auto wait = DrainWaiter(port_.native_handle(), ec);
  // DrainWaiter prepares the wait on this thread; an empty function means it could not, and ec
  // says why.
  if (!wait) co_return ec;
  // Resumes this coroutine with the wait's error once it has run on the blocking pool's executor.
  co_return co_await lib::RunBlocking(lib::BlockingCalls().get_executor(), std::move(wait));
}

void SerialPort::Close() {
  if (port_.is_open()) {
    // The device as we found it: a terminal left raw stays raw for its next user.
    if (restore_) restore_();
    UnlockPort(port_.native_handle());
    error_code ignored;
    port_.close(ignored);
  }
  // Cleared even when the port was not open, so a later Open never runs a stale restore.
  restore_ = {};
  // A second Close, or the destructor after an explicit Close, finds claimed_ empty and releases
  // nothing.
  if (!claimed_.empty()) {
    registry_.Release(claimed_);
    claimed_.clear();
  }
}

}  // namespace corvane::serial
