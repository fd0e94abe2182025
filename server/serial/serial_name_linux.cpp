/*
 * Decides on Linux whether a port name from the page may be opened, and which device path is
 * opened for it. SerialDevicePath puts a bare name under /dev and resolves symlinks with realpath.
 * It then requires a character device and asks IsSerialTty whether that device's major and minor
 * numbers belong to a serial or pseudo-terminal-slave driver listed in /proc/tty/drivers. The
 * helpers parse that table's decimal numbers and minor ranges.
 */
#if defined(__linux__)

#include "serial/serial_name.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace corvane::serial {
namespace errc = boost::system::errc;
using boost::system::error_code;

namespace {

// Reads errno, so it must be called straight after the failing system call, before anything else
// can change it.
error_code nameError() { return error_code(errno, boost::system::system_category()); }

bool number(std::string_view text, unsigned& out) {
  // True only when all of `text` is one decimal number that fits unsigned: "12a", "" and a value
  // past UINT_MAX all fail, the last because from_chars reports it out of range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "64" or "0-1048575".
bool inRange(std::string_view range, unsigned minor) {
  unsigned first = 0, last = 0;
  auto dash = range.find('-');
  // A single number must equal minor, while "0-1048575" takes minor 5 since 0 <= 5 <= 1048575; a
  // side that is no number matches nothing.
  if (dash == std::string_view::npos) return number(range, first) && minor == first;
  return number(range.substr(0, dash), first) && number(range.substr(dash + 1), last) && minor >= first &&
         minor <= last;
}

}  // namespace

bool IsSerialTty(std::string_view drivers, unsigned major, unsigned minor) {
  std::istringstream lines{std::string(drivers)};
  for (std::string line; std::getline(lines, line);) {
    // name, default node, major, minor range, type
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // Fields are split on whitespace, so a line with fewer than five, such as a blank one, is
    // skipped.
    if (f.size() < 5) continue;
    unsigned driverMajor = 0;
    // Example: the line "serial /dev/ttyS 4 64-111 serial" matches major 4, minor 65 and passes; a
    // matching line of another type does not end the search, so a later line may still match.
    if (!number(f[2], driverMajor) || driverMajor != major || !inRange(f[3], minor)) continue;
    if (f[4] == "serial" || f[4] == "pty:slave") return true;
  }
  return false;
}

error_code SerialDevicePath(const std::string& name, std::string& path) {
  if (name.empty()) return errc::make_error_code(errc::no_such_file_or_directory);
  // A bare name is a device's: never a file beside wherever the server runs.
  std::string full = name.front() == '/' ? name : "/dev/" + name;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(full.c_str(), nullptr), &std::free);
  if (!resolved) return nameError();
  struct stat st {};
  if (::stat(resolved.get(), &st) != 0) return nameError();
  if (!S_ISCHR(st.st_mode)) return errc::make_error_code(errc::inappropriate_io_control_operation);
  // If the file cannot be read, drivers is empty and IsSerialTty finds no match, so the name is
  // refused as inappropriate_io_control_operation.
  std::ifstream in("/proc/tty/drivers");
  std::string drivers{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!IsSerialTty(drivers, major(st.st_rdev), minor(st.st_rdev))) {
    return errc::make_error_code(errc::inappropriate_io_control_operation);
  }
  // path is written only on success, and it is the resolved path that the caller claims and opens.
  path = resolved.get();
  return {};
}

}  // namespace corvane::serial

#endif
