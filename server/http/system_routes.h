// GET /exit and GET /version.
#pragma once

#include "config/stop.h"
#include "http/context.h"

#include <string>

namespace corvane::http {

// Puts SIGINT into the stop queue (waiting for room), then answers "OK".
Handler ExitHandler(config::StopQueue& stop);
// Answers the version text as "data".
Handler VersionHandler(std::string version);

}  // namespace corvane::http
