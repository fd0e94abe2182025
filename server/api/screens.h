// GET and PATCH /api/v1/devices/{identity}/screens/{screen}: one screen of a
// monitor on the LAN, its settings by field name, read fresh on every request.
#pragma once

#include "api/link.h"
#include "device/layouts.h"
#include "http/router.h"

#include <chrono>
#include <memory>

namespace corvane::api {

struct ScreenTiming {
  // How long a read waits for its reply, and how often it is sent in all.
  std::chrono::milliseconds readTimeout{800};
  int readAttempts = 2;
};

// The handlers take the rest of the path below /api/v1/devices/.
http::ParamHandler GetScreenHandler(std::shared_ptr<Link> link, const device::Layouts& layouts,
                                    ScreenTiming timing = {});
http::ParamHandler PatchScreenHandler(std::shared_ptr<Link> link, const device::Layouts& layouts,
                                      ScreenTiming timing = {});

// GET /api/v1/openapi.json: the description of these routes in OpenAPI form.
http::Handler OpenApiHandler();

}  // namespace corvane::api
