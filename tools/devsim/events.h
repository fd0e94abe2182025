// The lines --verbose prints, one JSON object per line, for tests to read.
#pragma once

#include "devsim/frame.h"

#include <string>
#include <string_view>

namespace corvane::devsim {

// {"event":"recv","cmd":254,"id":1,"screen":1,"code":255,"data":[...]} and,
// when `from` is not empty, "from":"ADDR:PORT" (the UDP sender); when `at`
// is not empty, "at":"ADDR:PORT" (which of a fleet's devices received it).
std::string RecvEvent(const Request& request, std::string_view from, std::string_view at = {});

// {"event":"ready","transport":"udp"|"serial","at":"..."}: the simulator
// listens from now on.
std::string ReadyEvent(std::string_view transport, std::string_view at);

// Writes one line to standard output and flushes it, so that a reader on a
// pipe sees it at once.
void PrintLine(std::string_view line);

}  // namespace corvane::devsim
