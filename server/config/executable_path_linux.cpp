// The running executable's path on Linux.
#if !defined(_WIN32)

#include "config/config.h"

#include <filesystem>

namespace corvane::config {

std::string ExecutablePath(std::error_code& ec) {
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace corvane::config

#endif
