// The length of valid UTF-8 text in Unicode characters, as limits on names
// and labels count them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace corvane::lib {

inline std::size_t Utf8Characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace corvane::lib
