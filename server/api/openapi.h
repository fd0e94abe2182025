// GET /api/v1/openapi.json: the control API described in OpenAPI form.
#pragma once

#include "http/context.h"

namespace corvane::api {

http::Handler OpenApiHandler();

}  // namespace corvane::api
