#include "http/router.h"

#include "lib/response.h"

namespace corvane::http {

void Router::Add(std::string method, std::string path, Handler handler) {
  const auto slash = path.rfind('/');
  if (path.ends_with('}') && slash != std::string::npos && path.compare(slash + 1, 1, "{") == 0) {
    std::string prefix = path.substr(0, slash + 1);
    std::string param = path.substr(slash + 2, path.size() - slash - 3);
    for (auto& p : patterns_) {
      if (p.prefix == prefix && p.param == param) {
        p.methods[std::move(method)] = std::move(handler);
        return;
      }
    }
    patterns_.push_back({std::move(prefix), std::move(param), {{std::move(method), std::move(handler)}}});
    return;
  }
  routes_[std::move(path)][std::move(method)] = std::move(handler);
}

boost::asio::awaitable<void> Router::Dispatch(Context& ctx) const {
  const ByMethod* methods = nullptr;
  if (auto byPath = routes_.find(ctx.path); byPath != routes_.end()) {
    methods = &byPath->second;
  } else {
    for (const auto& p : patterns_) {
      if (!ctx.path.starts_with(p.prefix)) continue;
      std::string_view rest = std::string_view(ctx.path).substr(p.prefix.size());
      if (rest.empty() || rest.find('/') != std::string_view::npos) continue;
      ctx.pathParams[p.param] = std::string(rest);
      methods = &p.methods;
      break;
    }
  }
  if (!methods) {
    lib::WriteHttpError(ctx, 404);
    co_return;
  }
  auto byMethod = methods->find(std::string(ctx.req.method_string()));
  if (byMethod == methods->end()) {
    lib::WriteHttpError(ctx, 405);
    co_return;
  }
  co_await byMethod->second(ctx);
}

}  // namespace corvane::http
