// What both transports do with the request frames they receive.
#pragma once

#include "devsim/device.h"
#include "devsim/frame.h"

#include <string_view>
#include <vector>

namespace corvane::devsim {

// Announces each frame when `verbose` (with `from`, the UDP sender, and `at`,
// the receiving address of a fleet's device, if any) and returns the reply
// frames of every device that answers, in order.
std::vector<Bytes> Respond(Bus& bus, const std::vector<Request>& frames, bool verbose, std::string_view from,
                           std::string_view at = {});

}  // namespace corvane::devsim
