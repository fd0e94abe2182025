#include "http/middleware.h"

#include "lib/response.h"
#include "zlog/zlog.h"

#include <boost/beast/http/field.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>

namespace corvane::http {
namespace net = boost::asio;
namespace bhttp = boost::beast::http;

Middleware Cors() {
  return [](Context& ctx, const Next& next) -> net::awaitable<void> {
    bool hasOrigin = ctx.req.find(bhttp::field::origin) != ctx.req.end();
    if (!hasOrigin) {
      co_await next(ctx);
      co_return;
    }
    ctx.res.set(bhttp::field::vary, "Origin");
    ctx.res.set(bhttp::field::access_control_allow_origin, "*");
    bool preflight = ctx.req.method() == bhttp::verb::options &&
                     ctx.req.find(bhttp::field::access_control_request_method) != ctx.req.end();
    if (!preflight) {
      co_await next(ctx);
      co_return;
    }
    ctx.res.set(bhttp::field::access_control_allow_methods, "GET,HEAD,PUT,PATCH,POST,DELETE");
    // The header our app sends with every call (guard.h), so that a page of
    // the app's development server may still call us.
    ctx.res.set(bhttp::field::access_control_allow_headers, "X-Corvane-Request");
    ctx.res.result(bhttp::status::no_content);
    ctx.res.body().clear();
  };
}

Middleware Recover() {
  return [](Context& ctx, const Next& next) -> net::awaitable<void> {
    std::string failure;
    try {
      co_await next(ctx);
      co_return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    // The framework's own console log, not the structured logger.
    std::string line = fmt::format("[PANIC RECOVER] {} {} {}\n", zlog::Quoted(failure),
                                   zlog::Quoted(ctx.req.method_string()), zlog::Quoted(ctx.req.target()));
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    ctx.res = Reply{};
    ctx.staticBody.reset();
    lib::WriteHttpError(ctx, 500);
  };
}

Middleware BodyLimit() {
  return [](Context& ctx, const Next& next) -> net::awaitable<void> {
    if (ctx.bodyTooLarge) {
      lib::WriteHttpError(ctx, 413);
      co_return;
    }
    co_await next(ctx);
  };
}

Middleware SvgContentType() {
  return [](Context& ctx, const Next& next) -> net::awaitable<void> {
    if (ctx.path.ends_with(".svg")) ctx.res.set(bhttp::field::content_type, "image/svg+xml");
    co_await next(ctx);
  };
}

Middleware RequestLogger() {
  return [](Context& ctx, const Next& next) -> net::awaitable<void> {
    co_await next(ctx);
    if (!zlog::Logger.Enabled(zlog::Level::Info)) co_return;
    zlog::Logger.Info(std::string(ctx.req.target()),
                      {zlog::Str("Method", std::string(ctx.req.method_string())),
                       zlog::Int("Status", ctx.res.result_int())});
  };
}

Middleware Static(std::shared_ptr<const StaticApp> app) {
  return [app](Context& ctx, const Next& next) -> net::awaitable<void> {
    bool readable = ctx.req.method() == bhttp::verb::get || ctx.req.method() == bhttp::verb::head;
    if (!readable || ctx.path.starts_with("/swagger")) {
      co_await next(ctx);
      co_return;
    }
    auto decoded = UrlDecode(ctx.path, false);
    if (!decoded) {
      lib::WriteHttpError(ctx, 400);
      co_return;
    }
    const StaticFile* file = app->Resolve(CleanPath(*decoded));
    if (!file) {
      co_await next(ctx);
      co_return;
    }
    ctx.res.result(bhttp::status::ok);
    if (ctx.res.find(bhttp::field::content_type) == ctx.res.end())
      ctx.res.set(bhttp::field::content_type, ContentTypeOf(file->path));
    // Asset names carry a hash of their content; everything else is revalidated.
    bool hashed = file->path.starts_with("/assets/");
    ctx.res.set(bhttp::field::cache_control, hashed ? "public, max-age=31536000, immutable" : "no-cache");
    Coding coding = Coding::Identity;
    if (file->Compressed()) {
      auto accept = ctx.req.find(bhttp::field::accept_encoding);
      if (accept != ctx.req.end()) coding = ChooseCoding(accept->value(), !file->gzip.empty(), !file->brotli.empty());
      // Whatever was chosen, caches must key on the header.
      auto vary = ctx.res.find(bhttp::field::vary);
      if (vary == ctx.res.end()) {
        ctx.res.set(bhttp::field::vary, "Accept-Encoding");
      } else {
        ctx.res.set(bhttp::field::vary, std::string(vary->value()) + ", Accept-Encoding");
      }
    }
    std::string_view body = file->data;
    const std::string* etag = &file->etag;
    if (coding == Coding::Gzip) {
      body = file->gzip;
      etag = &file->etagGzip;
      ctx.res.set(bhttp::field::content_encoding, "gzip");
    } else if (coding == Coding::Brotli) {
      body = file->brotli;
      etag = &file->etagBrotli;
      ctx.res.set(bhttp::field::content_encoding, "br");
    }
    if (!hashed) {
      ctx.res.set(bhttp::field::etag, *etag);
      auto ifNoneMatch = ctx.req.find(bhttp::field::if_none_match);
      if (ifNoneMatch != ctx.req.end() && EtagMatches(ifNoneMatch->value(), *etag)) {
        ctx.res.result(bhttp::status::not_modified);
        ctx.res.erase(bhttp::field::content_encoding);
        ctx.res.erase(bhttp::field::content_type);
        co_return;
      }
    }
    ctx.staticBody = body;
  };
}

}  // namespace corvane::http
