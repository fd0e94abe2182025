/*
 * Parses exactly four dot-separated decimal octets into an IPv4 address. Anything else, including
 * trailing text, yields nullopt.
 */
#include "lib/dotted_quad.h"

namespace corvane::lib {

std::optional<boost::asio::ip::address_v4> ParseDottedQuad(std::string_view text) {
  boost::asio::ip::address_v4::bytes_type bytes{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < bytes.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
    }
    std::size_t digits = at - start;
    // Reading stops after three digits, so "1234.0.0.0" fails on the missing dot. "01" fails on
    // its leading zero, and "256" fails on its range.
    if (digits == 0 || (digits > 1 && text[start] == '0') || value > 255) return std::nullopt;
    bytes[part] = static_cast<unsigned char>(value);
  }
  if (at != text.size()) return std::nullopt;
  return boost::asio::ip::address_v4(bytes);
}

}  // namespace corvane::lib
