#include "http/router.h"

#include "lib/response.h"

#include <stdexcept>

namespace corvane::http {

void Router::Add(std::string method, std::string path, Handler handler, std::size_t bodyLimit) {
  routes_[std::move(path)][std::move(method)] = Route{std::move(handler), bodyLimit};
}

std::size_t Router::BodyLimit(std::string_view method, std::string_view path) const {
  auto byPath = routes_.find(path);
  if (byPath == routes_.end()) return kDefaultBodyLimit;
  auto byMethod = byPath->second.find(std::string(method));
  return byMethod == byPath->second.end() ? kDefaultBodyLimit : byMethod->second.bodyLimit;
}

void Router::AddWithParam(std::string method, const std::string& pattern, ParamHandler handler) {
  const auto slash = pattern.rfind('/');
  if (slash == std::string::npos || pattern.compare(slash + 1, 1, "{") != 0 || !pattern.ends_with('}'))
    throw std::invalid_argument("route pattern must end in /{param}: " + pattern);
  std::string prefix = pattern.substr(0, slash + 1);
  for (auto& p : patterns_) {
    if (p.prefix == prefix && !p.below) {
      p.methods[std::move(method)] = std::move(handler);
      return;
    }
  }
  patterns_.push_back({std::move(prefix), {{std::move(method), std::move(handler)}}});
}

void Router::AddBelow(std::string method, const std::string& prefix, ParamHandler handler) {
  if (!prefix.ends_with('/')) throw std::invalid_argument("route prefix must end in /: " + prefix);
  for (auto& p : patterns_) {
    if (p.prefix == prefix && p.below) {
      p.methods[std::move(method)] = std::move(handler);
      return;
    }
  }
  patterns_.push_back({prefix, {{std::move(method), std::move(handler)}}, true});
}

boost::asio::awaitable<void> Router::Dispatch(Context& ctx) const {
  if (auto byPath = routes_.find(ctx.path); byPath != routes_.end()) {
    auto byMethod = byPath->second.find(std::string(ctx.req.method_string()));
    if (byMethod == byPath->second.end()) {
      lib::WriteHttpError(ctx, 405);
      co_return;
    }
    co_await byMethod->second.handler(ctx);
    co_return;
  }
  // One-segment patterns first, whatever the order they were added in.
  for (const bool below : {false, true}) {
    for (const auto& p : patterns_) {
      if (p.below != below || !ctx.path.starts_with(p.prefix)) continue;
      std::string rest = ctx.path.substr(p.prefix.size());
      if (rest.empty() || (!below && rest.find('/') != std::string::npos)) continue;
      auto byMethod = p.methods.find(std::string(ctx.req.method_string()));
      if (byMethod == p.methods.end()) {
        lib::WriteHttpError(ctx, 405);
        co_return;
      }
      co_await byMethod->second(ctx, std::move(rest));
      co_return;
    }
  }
  lib::WriteHttpError(ctx, 404);
}

}  // namespace corvane::http
