/*
 * Outside Windows, reports colour escapes as usable and changes nothing.
 */
#if !defined(_WIN32)

#include "zlog/console.h"

namespace corvane::zlog {

bool PrepareConsoleColours() { return true; }

}  // namespace corvane::zlog

#endif
