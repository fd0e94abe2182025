// JSON text with indentation, for the replies that ask for it.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace corvane::lib {

// Serialises `value` with one `indent` per nesting level and a blank after each
// colon; empty arrays and objects stay on one line ("[]", "{}").
std::string IndentJson(const boost::json::value& value, std::string_view indent);

}  // namespace corvane::lib
