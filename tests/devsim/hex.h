// Byte strings written the way the protocol tables write them: "5A 0B 00".
#pragma once

#include "devsim/frame.h"

#include <string>
#include <string_view>

namespace corvane::devsim::test {

// Any character that is not a hex digit, such as a space, is skipped, and digits pair up into
// bytes high nibble first, so "5A0B" and "5a 0b" both give 5A 0B. An odd last digit is dropped,
// and empty text gives no bytes.
inline Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (const char c : text) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (nibble < 0) continue;
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
      high = -1;
    }
  }
  return out;
}

// Writes upper-case digit pairs separated by single spaces, the form the expected strings use, so
// results compare directly against them.
inline std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace corvane::devsim::test
