#if defined(_WIN32)

#include "serial/serial_name.h"

#include <cctype>

namespace corvane::serial {
namespace errc = boost::system::errc;
using boost::system::error_code;

namespace {

// "COM" and a number, in any case: what the system names its serial ports
// (a renamed port keeps the form, with another number).
bool comName(std::string_view name) {
  if (name.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  }
  for (char c : name.substr(3)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool IsSerialTty(std::string_view, unsigned, unsigned) { return false; }

error_code SerialDevicePath(const std::string& name, std::string& path) {
  if (name.empty()) return errc::make_error_code(errc::no_such_file_or_directory);
  std::string_view bare = name;
  if (bare.starts_with("\\\\.\\")) bare.remove_prefix(4);
  // Any other name could be a file or another device that opening disturbs.
  if (!comName(bare)) return errc::make_error_code(errc::inappropriate_io_control_operation);
  // One spelling per port, for the registry of open ports; COM10 and above
  // are reached only through the device namespace.
  path = "\\\\.\\COM" + std::string(bare.substr(3));
  return {};
}

}  // namespace corvane::serial

#endif
