// JSON strings written safely for any reader: "<", ">" and "&" as \u003c,
// \u003e and \u0026, control characters escaped, invalid UTF-8 replaced by
// U+FFFD, and U+2028/U+2029 escaped.
#pragma once

#include <string>
#include <string_view>

namespace corvane::lib {

// Appends `text` as a quoted JSON string.
void AppendSafeJsonString(std::string& out, std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace corvane::lib
