#include "lib/tool.h"

#include <cerrno>

#include <sys/stat.h>

namespace corvane::lib {

bool Exists(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace corvane::lib
