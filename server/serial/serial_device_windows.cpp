#if defined(_WIN32)

#include "serial/serial_device.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace corvane::serial {
using boost::system::error_code;
namespace errc = boost::system::errc;

namespace {

error_code lastError() { return error_code(static_cast<int>(::GetLastError()), boost::system::system_category()); }

}  // namespace

error_code PortOpenError(const error_code& ec) {
  // A port someone holds refuses a second open with "access denied" (ports
  // are never shared); "sharing violation" says the same.
  if (ec.category() == boost::system::system_category() &&
      (ec.value() == ERROR_ACCESS_DENIED || ec.value() == ERROR_SHARING_VIOLATION))
    return errc::make_error_code(errc::device_or_resource_busy);
  return ec;
}

error_code OpenDevice(boost::asio::serial_port& port, const std::string& path, std::function<void()>& restore) {
  // A COM port is never anyone's console.
  restore = {};
  error_code ec;
  port.open(path, ec);
  return ec;
}

error_code LockPort(NativePort) { return {}; }

void UnlockPort(NativePort) {}

error_code RaiseModemLines(NativePort port) {
  if (::EscapeCommFunction(port, SETDTR) && ::EscapeCommFunction(port, SETRTS)) return {};
  DWORD err = ::GetLastError();
  // A port without modem lines (a virtual one) says it cannot do this.
  if (err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_PARAMETER) return {};
  return error_code(static_cast<int>(err), boost::system::system_category());
}

std::function<error_code()> DrainWaiter(NativePort port, error_code& ec) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), port, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    ec = lastError();
    return {};
  }
  ec.clear();
  return [copy] {
    // On a serial port this returns once the transmit buffer is empty.
    error_code result;
    if (!::FlushFileBuffers(copy)) result = lastError();
    ::CloseHandle(copy);
    return result;
  };
}

}  // namespace corvane::serial

#endif
