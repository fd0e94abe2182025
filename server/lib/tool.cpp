#include "lib/tool.h"

#include "lib/utf8_path.h"

#include <filesystem>
#include <system_error>

namespace corvane::lib {

bool Exists(const std::string& path) {
  std::error_code ec;
  // not_found stands for both "no such file" and "a part of it is no folder";
  // any other failure (access denied, a name too long) leaves the type unknown.
  return std::filesystem::status(PathFromUtf8(path), ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace corvane::lib
