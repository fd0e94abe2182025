// GET /api/v1/devices: a search for the monitors on the LAN, as the pages'
// search does it, listing each monitor that answered with its screens and
// its label.
#pragma once

#include "api/link.h"
#include "http/context.h"
#include "store/storage.h"

#include <chrono>
#include <memory>

namespace corvane::api {

struct SearchTiming {
  // How long a search gathers answers; a search of one address ends as soon
  // as that address has answered.
  std::chrono::milliseconds window{2000};
  // How long the read of each possible screen of a monitor that answered
  // waits: the screens that answer are the monitor's screens.
  std::chrono::milliseconds screenTimeout{800};
};

// Monitors whose screens are asked for at once after a search.
inline constexpr std::size_t kSearchProbesAtOnce = 32;

// `?address=A` searches A alone: one monitor's address, or the broadcast
// address of a subnet (then the monitors of that subnet answer). Without it
// the search goes out of every interface. One search runs at a time; the
// others wait their turn, in order.
http::Handler SearchHandler(std::shared_ptr<Link> link, std::shared_ptr<store::StorageST> labels,
                            SearchTiming timing = {});

}  // namespace corvane::api
