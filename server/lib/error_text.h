// What an error says to the operator: the system's own description of a
// failed call, as UTF-8. One file per platform (error_text_*.cpp).
#pragma once

#include <boost/system/error_code.hpp>

#include <string>

namespace corvane::lib {

// Linux: the error's own message. Windows: for an error of the system (a
// socket call, a file), the system's message in the user's language, as
// UTF-8 rather than in the narrow code page; where the system has none for
// the code, the usual wording of the error's portable condition ("Network is
// unreachable"); other errors give their own message.
std::string ErrorText(const boost::system::error_code& ec);

}  // namespace corvane::lib
