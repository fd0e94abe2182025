// Which names a serial link may open. The name comes from the page, typed by
// the operator or chosen from the port list, and decides which device file
// the server opens: only a serial device may be opened, since opening some
// other device has effects of its own, and nothing is ever created.
#pragma once

#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>

namespace corvane::serial {

// The path to open for the port `name`, or the reason not to open it:
// no_such_file_or_directory when nothing is there (an empty name too),
// inappropriate_io_control_operation when it is no serial device, or the
// system's error when the name cannot be looked up.
// Linux: an absolute path or a name under /dev ("ttyUSB0", "pts/3"); symlinks
// (/dev/serial/by-id/...) are followed and the path returned is the device's
// own, so one port has one path. Windows: "COMn" or "\\.\COMn".
boost::system::error_code SerialDevicePath(const std::string& name, std::string& path);

// Linux: whether the character device major:minor belongs to a serial or
// pseudo-terminal slave driver in `drivers`, the text of /proc/tty/drivers.
// Consoles, /dev/tty, /dev/ptmx and the pseudo-terminal masters do not.
bool IsSerialTty(std::string_view drivers, unsigned major, unsigned minor);

}  // namespace corvane::serial
