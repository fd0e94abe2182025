#include "lib/open_browser.h"

#if defined(__linux__)

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::lib {

namespace {

// The first executable name on PATH, looked up before forking because the
// child of a threaded process may only make async-signal-safe calls.
std::string findInPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

void Openbrowser(const std::string& url) {
  std::string opener = findInPath("xdg-open");
  if (opener.empty()) return;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  if (maxFd < 0) maxFd = 1024;

  // Double fork: the opener belongs to init in a session of its own, so it
  // outlives us and never becomes our zombie; we wait only for the middle child.
  pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    // Our sockets (the listener among them) must not live on in the browser.
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < maxFd; ++fd) ::close(fd);
    }
    ::execve(opener.c_str(), const_cast<char* const*>(argv), environ);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace corvane::lib

#endif  // __linux__
