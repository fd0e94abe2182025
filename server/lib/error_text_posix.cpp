/*
 * On POSIX systems the error code's own message is used as it is.
 */
#if !defined(_WIN32)

#include "lib/error_text.h"

namespace corvane::lib {

std::string ErrorText(const boost::system::error_code& ec) { return ec.message(); }

}  // namespace corvane::lib

#endif
