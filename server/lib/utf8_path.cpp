#include "lib/utf8_path.h"

namespace corvane::lib {

// The char8_t forms of std::filesystem are defined as UTF-8 on every system;
// the plain char forms follow the narrow code page on Windows.
std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace corvane::lib
