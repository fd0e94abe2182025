#include "http/router.h"

#include "lib/response.h"

namespace corvane::http {

void Router::Add(std::string method, std::string path, Handler handler) {
  routes_[std::move(path)][std::move(method)] = std::move(handler);
}

boost::asio::awaitable<void> Router::Dispatch(Context& ctx) const {
  auto byPath = routes_.find(ctx.path);
  if (byPath == routes_.end()) {
    lib::WriteHttpError(ctx, 404);
    co_return;
  }
  auto byMethod = byPath->second.find(std::string(ctx.req.method_string()));
  if (byMethod == byPath->second.end()) {
    lib::WriteHttpError(ctx, 405);
    co_return;
  }
  co_await byMethod->second(ctx);
}

}  // namespace corvane::http
