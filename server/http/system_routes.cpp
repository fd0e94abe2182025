/*
 * Builds the handlers of three fixed routes, each a coroutine lambda that fills the reply in the
 * Context. Exit and version answer JSON through lib::Response, while licenses answers a borrowed
 * plain-text body.
 */
#include "http/system_routes.h"

#include "lib/response.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>

namespace corvane::http {
namespace net = boost::asio;

Handler ExitHandler(config::StopQueue& stop) {
  return [&stop](Context& ctx) -> net::awaitable<void> {
    // as_tuple turns a failed send into an error code, which is answered as a JSON error. The
    // queue is captured by reference, so it must outlive the route.
    auto [ec] = co_await stop.async_send(boost::system::error_code{}, SIGINT,
                                         net::as_tuple(net::use_awaitable));
    if (ec) {
      lib::Response{.Message = lib::Error{ec.message()}}.JSON(ctx);
      co_return;
    }
    lib::Response{.Message = std::string("OK")}.JSON(ctx);
  };
}

Handler VersionHandler(std::string version) {
  return [version = std::move(version)](Context& ctx) -> net::awaitable<void> {
    lib::Response{.Data = boost::json::value(version), .Message = std::string("OK")}.JSON(ctx);
    co_return;
  };
}

Handler LicensesHandler(std::string_view notices) {
  return [notices](Context& ctx) -> net::awaitable<void> {
    ctx.res.result(boost::beast::http::status::ok);
    ctx.res.set(boost::beast::http::field::content_type, "text/plain; charset=utf-8");
    ctx.staticBody = notices;
    co_return;
  };
}

}  // namespace corvane::http
