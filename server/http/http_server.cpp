#include "http/http_server.h"

#include "http/banner.h"
#include "http/system_routes.h"
#include "lib/error_text.h"
#include "zlog/zlog.h"

#include <fmt/format.h>

#include <cstdio>

namespace corvane::http {
namespace net = boost::asio;

void AddMiddleware(Server& server, bool dev, std::span<const EmbeddedFile> app) {
  if (dev) server.Use(Cors());
  server.Use(Recover());
  server.Use(BodyLimit());
  server.Use(SvgContentType());
  server.Use(RequestLogger());
  server.Use(Static(std::make_shared<const StaticApp>(app)));
}

net::awaitable<void> HttpServer(Server& server, HttpSettings settings) {
  // Before every middleware, and before a body is read.
  server.SetGate(Guard(std::move(settings.guard)));
  AddMiddleware(server, settings.dev, settings.app);
  server.Routes().Add("GET", "/exit", ExitHandler(*settings.stop));
  server.Routes().Add("GET", "/version", VersionHandler(settings.version));
  server.Routes().Add("GET", "/licenses", LicensesHandler(settings.notices));
  printBanner(settings.port);

  auto ec = server.Listen(static_cast<std::uint16_t>(settings.port));
  if (!ec) ec = co_await server.Serve();
  if (ec) {
    std::string text = fmt::format("listen tcp :{}: {}", settings.port, lib::ErrorText(ec));
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    zlog::Logger.Fatal(text);
  }
}

}  // namespace corvane::http
