#if !defined(_WIN32)

#include "route/serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace corvane::route {
using boost::system::error_code;

namespace {

error_code lastError() { return error_code(errno, boost::system::system_category()); }

}  // namespace

error_code PortOpenError(const error_code& ec) { return ec; }

error_code LockPort(NativePort port) {
  // TIOCEXCL alone does not stop root; flock does, between processes that use it.
  if (::flock(port, LOCK_EX | LOCK_NB) != 0) return lastError();
  // Keeps other programs' opens out (root's excepted); best effort.
  ::ioctl(port, TIOCEXCL);
  return {};
}

void UnlockPort(NativePort port) {
  // The exclusive mode stays on the terminal as long as anyone else has it
  // open (the far side of a pseudo-terminal may); leave it as we found it.
  ::ioctl(port, TIOCNXCL);
}

error_code RaiseModemLines(NativePort port) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(port, TIOCMBIS, &lines) == 0) return {};
  if (errno == ENOTTY || errno == EINVAL) return {};
  return lastError();
}

std::function<error_code()> DrainWaiter(NativePort port, error_code& ec) {
  const int fd = ::fcntl(port, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    ec = lastError();
    return {};
  }
  ec.clear();
  return [fd] {
    error_code result;
    if (::tcdrain(fd) != 0) result = lastError();
    ::close(fd);
    return result;
  };
}

}  // namespace corvane::route

#endif
