// The server task: middleware, the two system routes, the banner, listening.
#pragma once

#include "config/stop.h"
#include "http/embedded.h"
#include "http/guard.h"
#include "http/server.h"

#include <span>
#include <string>
#include <string_view>

namespace corvane::http {

struct HttpSettings {
  bool dev = false;
  int port = 0;
  std::string version;
  config::StopQueue* stop = nullptr;
  std::span<const EmbeddedFile> app;
  std::string_view notices;  // served by GET /licenses
  GuardSettings guard;  // the Host and cross-site rules, checked before all else
};

// Runs for the life of the process. When listening fails it prints the error,
// logs it as FATAL and the process ends with status 1.
boost::asio::awaitable<void> HttpServer(Server& server, HttpSettings settings);

// Adds the middleware in its order (also used by tests).
void AddMiddleware(Server& server, bool dev, std::span<const EmbeddedFile> app);

}  // namespace corvane::http
