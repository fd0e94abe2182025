// GET /comlist: the names of the system's serial ports.
#pragma once

#include "http/context.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::serial {

// Where the names come from; nothing when the list cannot be read.
using PortLister = std::function<std::optional<std::vector<std::string>>()>;

// Answers 200 with "data" = the names in the order listed (no "data" when there
// is none), or 500 "Could not enumerate serial ports".
http::Handler GetComListHandler(PortLister list);
http::Handler GetComListHandler();  // the system's own list

}  // namespace corvane::serial
