/*
 * Creates a pseudo-terminal pair in raw mode and manages a symlink to its slave. Each failed
 * system call becomes a std::system_error carrying errno and a short note of what was being done.
 */
#include "devsim/pseudo_terminal.h"

#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace corvane::devsim {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

std::string linkTarget(const std::string& link) {
  std::array<char, 4096> buffer{};
  // One byte is held back from the buffer size; readlink does not terminate what it writes. A
  // missing link or a non-link gives an empty result.
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  return n < 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

PtyPair OpenPty() {
  PtyPair pair;
  std::array<char, 256> name{};
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&pair.master, &pair.slave, name.data(), &raw, nullptr) != 0) fail("openpty");
  pair.slavePath = name.data();
  return pair;
}

void MakeLink(const std::string& link, const std::string& target) {
  struct stat st {};
  // A regular file or directory at the link path is left alone, and the call fails with EEXIST.
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      errno = EEXIST;
      fail("link " + link);
    }
    if (::unlink(link.c_str()) != 0) fail("unlink " + link);
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) fail("symlink " + link);
}

void RemoveLink(const std::string& link, const std::string& target) {
  // A link that has since been pointed elsewhere is left in place.
  if (linkTarget(link) == target) ::unlink(link.c_str());
}

}  // namespace corvane::devsim
