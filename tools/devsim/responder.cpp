/*
 * Turns received request frames into encoded reply frames. Each frame is announced first when
 * verbose, and then every reply the bus gives for it is appended in order.
 */
#include "devsim/responder.h"

#include "devsim/events.h"

namespace corvane::devsim {

std::vector<Bytes> Respond(Bus& bus, const std::vector<Request>& frames, bool verbose, std::string_view from,
                           std::string_view at) {
  std::vector<Bytes> out;
  for (const Request& frame : frames) {
    if (verbose) PrintLine(RecvEvent(frame, from, at));
    for (const Reply& reply : bus.Answer(frame)) out.push_back(EncodeReply(reply));
  }
  return out;
}

}  // namespace corvane::devsim
