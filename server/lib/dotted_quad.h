// IPv4 addresses as people type them: the one written form every platform
// reads alike.
#pragma once

#include <boost/asio/ip/address_v4.hpp>

#include <optional>
#include <string_view>

namespace corvane::lib {

// Four decimal numbers 0 to 255 joined by dots, each without a leading zero
// ("0" itself is fine) and nothing around them; nullopt for anything else.
// Checked here rather than by the system: Windows also reads short forms
// ("127.1"), leading zeros and octal or hex parts, each as some other
// address, where Linux refuses them.
std::optional<boost::asio::ip::address_v4> ParseDottedQuad(std::string_view text);

}  // namespace corvane::lib
