// The middleware in front of every request, outermost first in the order the
// server adds them.
#pragma once

#include "http/context.h"
#include "http/static_files.h"

#include <functional>
#include <memory>

namespace corvane::http {

using Next = std::function<boost::asio::awaitable<void>(Context&)>;
using Middleware = std::function<boost::asio::awaitable<void>(Context&, const Next&)>;

// Development builds only: any origin may call us.
Middleware Cors();
// A failure that escapes the rest of the chain becomes 500; the server goes on.
Middleware Recover();
// Requests whose body was over their route's bound are answered 413.
Middleware BodyLimit();
// Paths ending in ".svg" are served as image/svg+xml.
Middleware SvgContentType();
// One INFO line per request once it has been answered.
Middleware RequestLogger();
// The embedded web app; anything it does not name goes on to the routes.
Middleware Static(std::shared_ptr<const StaticApp> app);

}  // namespace corvane::http
