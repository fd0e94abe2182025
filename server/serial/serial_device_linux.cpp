#if !defined(_WIN32)

#include "serial/serial_device.h"

#include "serial/serial_name.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace corvane::serial {
using boost::system::error_code;
namespace errc = boost::system::errc;

namespace {

error_code lastError() { return error_code(errno, boost::system::system_category()); }

std::string ttyDrivers() {
  std::ifstream in("/proc/tty/drivers");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The controlling terminal as /proc/self/stat tells it (field 7, tty_nr:
// minor in bits 0-7 and 20-31, major in bits 8-19); 0 when there is none.
bool controllingTerminal(unsigned& ttyMajor, unsigned& ttyMinor) {
  std::ifstream in("/proc/self/stat");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The command name is in parentheses and may hold anything.
  auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
  if (!(rest >> state >> ppid >> pgrp >> session >> ttyNr) || ttyNr == 0) return false;
  auto nr = static_cast<unsigned long long>(ttyNr);
  ttyMajor = static_cast<unsigned>((nr >> 8) & 0xFFF);
  ttyMinor = static_cast<unsigned>((nr & 0xFF) | ((nr >> 12) & 0xFFF00));
  return true;
}

// Whether the character device `rdev` is one of this process's own
// terminals: its controlling terminal, or what a standard stream is.
bool ownTerminal(dev_t rdev) {
  unsigned ttyMajor = 0, ttyMinor = 0;
  if (controllingTerminal(ttyMajor, ttyMinor) && major(rdev) == ttyMajor && minor(rdev) == ttyMinor) return true;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (::fstat(stream, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) return true;
  }
  return false;
}

}  // namespace

error_code OpenDevice(boost::asio::serial_port& port, const std::string& path, std::function<void()>& restore) {
  restore = {};
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastError();
  auto fail = [fd](error_code ec) {
    ::close(fd);
    return ec;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(lastError());
  if (!S_ISCHR(st.st_mode) || !IsSerialTty(ttyDrivers(), major(st.st_rdev), minor(st.st_rdev)))
    return fail(errc::make_error_code(errc::inappropriate_io_control_operation));
  if (ownTerminal(st.st_rdev)) return fail(errc::make_error_code(errc::inappropriate_io_control_operation));

  termios before {};
  if (::tcgetattr(fd, &before) != 0) return fail(lastError());
  termios raw = before;
  ::cfmakeraw(&raw);
  raw.c_iflag |= IGNPAR;
  raw.c_cflag |= CREAD | CLOCAL;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return fail(lastError());

  error_code ec;
  port.assign(fd, ec);
  if (ec) {
    ::tcsetattr(fd, TCSANOW, &before);
    return fail(ec);
  }
  restore = [&port, before] {
    if (port.is_open()) ::tcsetattr(port.native_handle(), TCSANOW, &before);
  };
  return {};
}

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

}  // namespace corvane::serial

#endif
