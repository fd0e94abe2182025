// Systems without a list of terminal drivers: any character device passes
// here, and setting it up as a terminal then refuses one that is none.
#if !defined(__linux__) && !defined(_WIN32)

#include "serial/serial_name.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace corvane::serial {
namespace errc = boost::system::errc;
using boost::system::error_code;

bool IsSerialTty(std::string_view, unsigned, unsigned) { return false; }

error_code SerialDevicePath(const std::string& name, std::string& path) {
  if (name.empty()) return errc::make_error_code(errc::no_such_file_or_directory);
  std::string full = name.front() == '/' ? name : "/dev/" + name;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(full.c_str(), nullptr), &std::free);
  if (!resolved) return error_code(errno, boost::system::system_category());
  struct stat st {};
  if (::stat(resolved.get(), &st) != 0) return error_code(errno, boost::system::system_category());
  if (!S_ISCHR(st.st_mode)) return errc::make_error_code(errc::inappropriate_io_control_operation);
  path = resolved.get();
  return {};
}

}  // namespace corvane::serial

#endif
