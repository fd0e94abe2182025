// GET and PATCH /api/v1/devices/{identity}/screens/{screen}: one screen of a
// monitor on the LAN, its settings by field name, read fresh on every request.
#pragma once

#include "api/link.h"
#include "api/reading.h"
#include "device/layouts.h"
#include "http/router.h"

#include <memory>

namespace corvane::api {

// The handlers take the rest of the path below /api/v1/devices/.
http::ParamHandler GetScreenHandler(std::shared_ptr<Link> link, const device::Layouts& layouts,
                                    ScreenTiming timing = {});
http::ParamHandler PatchScreenHandler(std::shared_ptr<Link> link, const device::Layouts& layouts,
                                      ScreenTiming timing = {});

}  // namespace corvane::api
