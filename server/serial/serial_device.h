// What opening, locking and draining a serial port asks of the system; one
// file per platform (serial_device_*.cpp). SerialPort (serial_port.h) holds
// the rest, the same everywhere.
#pragma once

#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <string>

namespace corvane::serial {

using NativePort = boost::asio::serial_port::native_handle_type;

// Opens the device at `path` (a device path that SerialDevicePath gave) into
// `port`, raw (no echo, no line editing, no signals, no translation of
// bytes). Linux: what was opened is checked on the descriptor itself, since
// the path may name another device by now: a serial or pseudo-terminal slave
// device that is none of this process's own terminals, its controlling
// terminal or a standard stream's (the console must never become a link);
// else inappropriate_io_control_operation. `restore`
// puts back the settings the device had before, for Close to call while the
// port is still open; empty when there is nothing to put back.
boost::system::error_code OpenDevice(boost::asio::serial_port& port, const std::string& path,
                                     std::function<void()>& restore);

// The error a failed open reports, with "held by someone else" as
// device_or_resource_busy whatever the system's own code for it.
boost::system::error_code PortOpenError(const boost::system::error_code& ec);

// Keeps other processes away from the open port. Linux: flock (busy when
// another holder has it) and the terminal's exclusive mode. Windows: the
// port was opened without sharing, which already does it.
boost::system::error_code LockPort(NativePort port);
// Undoes what LockPort left on the device itself, before the close.
void UnlockPort(NativePort port);

// Switches DTR and RTS on. A port that has no modem lines (a pseudo-terminal,
// a virtual port) is not an error; any other failure is.
boost::system::error_code RaiseModemLines(NativePort port);

// A blocking wait until everything written to `port` has left it, bound to a
// handle of its own taken now, so that closing the port meanwhile cannot
// hand the wait another file. Empty, with `ec` set, when no handle was had.
std::function<boost::system::error_code()> DrainWaiter(NativePort port, boost::system::error_code& ec);

}  // namespace corvane::serial
