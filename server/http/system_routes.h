// GET /exit, GET /version and GET /licenses.
#pragma once

#include "config/stop.h"
#include "http/context.h"

#include <string>
#include <string_view>

namespace corvane::http {

// Puts SIGINT into the stop queue (waiting for room), then answers "OK".
Handler ExitHandler(config::StopQueue& stop);
// Answers the version text as "data".
Handler VersionHandler(std::string version);
// Answers the binary's third-party notices as plain UTF-8 text. The text must
// outlive the server (the embedded notices do).
Handler LicensesHandler(std::string_view notices);

}  // namespace corvane::http
