// The middleware chain and the routes, driven without sockets.
#include "http/http_server.h"
#include "http/server.h"
#include "http/system_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace corvane::http {
namespace {
namespace net = boost::asio;
namespace bhttp = boost::beast::http;

// Embedded files for the static middleware. The ".gz" and ".br" entries are compressed variants
// chosen by Accept-Encoding. "/swagger/index.html" exists only to show that this path never
// reaches the files.
const EmbeddedFile kApp[] = {
    {"/index.html", "<!doctype html><title>Corvane</title>"},
    {"/index.html.gz", "gzip of the page"},
    {"/index.html.br", "brotli of the page"},
    {"/assets/index-abc.js", "console.log(1)"},
    {"/assets/index-abc.js.gz", "gzip of the script"},
    {"/slider-block.svg", "<svg/>"},
    {"/swagger/index.html", "never served"},
};

struct Fixture {
  // Builds the server on the fixture's io_context with the chain for development or product mode
  // over kApp. It then adds /version, /exit (wired to the stop queue that the exit test reads) and
  // /boom, whose handler throws to exercise the 500 reply.
  explicit Fixture(bool dev) : server(ioc), stop(ioc, 1) {
    AddMiddleware(server, dev, kApp);
    server.Routes().Add("GET", "/version", VersionHandler("1.0.15"));
    server.Routes().Add("GET", "/exit", ExitHandler(stop));
    server.Routes().Add("GET", "/boom", [](Context&) -> net::awaitable<void> {
      throw std::runtime_error("handler failed");
      co_return;
    });
  }

  // Fills a request and splits the target at the first '?': "/version?pretty" gives path
  // "/version" and query "pretty", and a target without '?' gets an empty query. bodyTooLarge is
  // set directly, standing in for what the session would detect.
  Context Run(bhttp::verb method, std::string target, std::initializer_list<std::pair<bhttp::field, std::string>> headers = {},
              bool tooLarge = false) {
    Context ctx;
    ctx.req.method(method);
    ctx.req.target(target);
    for (const auto& [f, v] : headers) ctx.req.set(f, v);
    auto q = target.find('?');
    ctx.path = target.substr(0, q);
    ctx.query = q == std::string::npos ? "" : target.substr(q + 1);
    ctx.bodyTooLarge = tooLarge;
    bool done = false;
    net::co_spawn(ioc, server.Handle(ctx), [&](std::exception_ptr e) {
      EXPECT_FALSE(e);
      done = true;
    });
    // The io_context is stopped after the previous Run's run() returned; without restart, a second
    // Run on the same fixture would return at once and done would stay false.
    ioc.restart();
    ioc.run();
    EXPECT_TRUE(done);
    return ctx;
  }

  // Declared before server and stop, which the constructor builds from it. Members are initialised
  // in declaration order, so moving this below them would hand them an unconstructed io_context.
  net::io_context ioc;
  Server server;
  config::StopQueue stop;
};

// Returns "" for an absent field, so a missing header can be compared with "".
std::string header(const Context& ctx, bhttp::field f) {
  auto it = ctx.res.find(f);
  return it == ctx.res.end() ? "" : std::string(it->value());
}

// The body as the session sends it: embedded bytes go out in place.
std::string bodyOf(const Context& ctx) {
  // Static replies leave res.body empty and point staticBody at the embedded bytes; this picks
  // whichever one holds the reply.
  return ctx.staticBody ? std::string(*ctx.staticBody) : ctx.res.body();
}

struct ReplyCase {
  const char* name;
  bhttp::verb method;
  const char* target;
  unsigned status;
  const char* body;
};

class HttpReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(HttpReplyTest, AnswersWithStatusAndBody) {
  Fixture f(false);
  auto ctx = f.Run(GetParam().method, GetParam().target);
  EXPECT_EQ(ctx.res.result_int(), GetParam().status);
  EXPECT_EQ(bodyOf(ctx), GetParam().body);
}

// The escaped traversal "%2e%2e/%2e%2e" resolves no higher than the root and lands on /index.html.
// The escaped backslashes and a decoded NUL name no file and give 404. A bad or cut-off escape
// gives 400. Unknown paths get a JSON 404, never the index page.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpReplyTest,
    testing::Values(
        ReplyCase{"root_serves_index", bhttp::verb::get, "/", 200, "<!doctype html><title>Corvane</title>"},
        ReplyCase{"index_by_name", bhttp::verb::get, "/index.html", 200, "<!doctype html><title>Corvane</title>"},
        ReplyCase{"asset", bhttp::verb::get, "/assets/index-abc.js", 200, "console.log(1)"},
        ReplyCase{"encoded_name", bhttp::verb::get, "/%69ndex.html", 200, "<!doctype html><title>Corvane</title>"},
        ReplyCase{"encoded_traversal", bhttp::verb::get, "/assets/%2e%2e/%2e%2e/index.html", 200,
                  "<!doctype html><title>Corvane</title>"},
        ReplyCase{"no_fallback_to_index", bhttp::verb::get, "/no/such/page", 404, "{\"message\":\"Not Found\"}\n"},
        ReplyCase{"folder_without_index", bhttp::verb::get, "/assets/", 404, "{\"message\":\"Not Found\"}\n"},
        ReplyCase{"swagger_bypasses_files", bhttp::verb::get, "/swagger/index.html", 404,
                  "{\"message\":\"Not Found\"}\n"},
        ReplyCase{"nul_names_nothing", bhttp::verb::get, "/index.html%00", 404, "{\"message\":\"Not Found\"}\n"},
        ReplyCase{"backslash_traversal", bhttp::verb::get, "/..%5c..%5cetc%5cpasswd", 404,
                  "{\"message\":\"Not Found\"}\n"},
        ReplyCase{"malformed_escape", bhttp::verb::get, "/%zz", 400, "{\"message\":\"Bad Request\"}\n"},
        ReplyCase{"truncated_escape", bhttp::verb::get, "/index.html%2", 400, "{\"message\":\"Bad Request\"}\n"},
        ReplyCase{"wrong_method", bhttp::verb::post, "/version", 405, "{\"message\":\"Method Not Allowed\"}\n"},
        ReplyCase{"unknown_method_on_route", bhttp::verb::propfind, "/version", 405,
                  "{\"message\":\"Method Not Allowed\"}\n"},
        ReplyCase{"version", bhttp::verb::get, "/version", 200, "{\"data\":\"1.0.15\",\"message\":\"OK\"}\n"},
        ReplyCase{"version_pretty", bhttp::verb::get, "/version?pretty", 200,
                  "{\n  \"data\": \"1.0.15\",\n  \"message\": \"OK\"\n}\n"},
        ReplyCase{"handler_failure_recovered", bhttp::verb::get, "/boom", 500,
                  "{\"message\":\"Internal Server Error\"}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodingCase {
  const char* name;
  const char* target;
  const char* acceptEncoding;  // "" for none
  const char* contentEncoding;
  const char* body;
};

class StaticEncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(StaticEncodingTest, SendsTheChosenVariantAndVaries) {
  const auto& c = GetParam();
  Fixture f(false);
  // An empty acceptEncoding means the request carries no Accept-Encoding header at all, which is
  // not the same as an empty value.
  auto ctx = std::string(c.acceptEncoding).empty()
                 ? f.Run(bhttp::verb::get, c.target)
                 : f.Run(bhttp::verb::get, c.target, {{bhttp::field::accept_encoding, c.acceptEncoding}});
  EXPECT_EQ(ctx.res.result_int(), 200u);
  EXPECT_EQ(header(ctx, bhttp::field::content_encoding), c.contentEncoding);
  EXPECT_EQ(bodyOf(ctx), c.body);
  // The embedded bytes themselves, not a copy.
  ASSERT_TRUE(ctx.staticBody.has_value());
  // The body is empty because the reply bytes live only in staticBody.
  EXPECT_TRUE(ctx.res.body().empty());
  EXPECT_EQ(header(ctx, bhttp::field::vary), "Accept-Encoding");
  // The type follows the requested name, not the variant sent: a gzip of the script is still
  // text/javascript.
  EXPECT_EQ(header(ctx, bhttp::field::content_type), std::string(c.target).ends_with(".js")
                                                         ? "text/javascript; charset=utf-8"
                                                         : "text/html; charset=utf-8");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StaticEncodingTest,
    testing::Values(
        EncodingCase{"no_header", "/", "", "", "<!doctype html><title>Corvane</title>"},
        EncodingCase{"gzip", "/", "gzip", "gzip", "gzip of the page"},
        EncodingCase{"browser", "/index.html", "gzip, deflate, br, zstd", "br", "brotli of the page"},
        EncodingCase{"brotli_refused", "/", "gzip, br;q=0", "gzip", "gzip of the page"},
        EncodingCase{"all_refused", "/", "gzip;q=0, br;q=0", "", "<!doctype html><title>Corvane</title>"},
        EncodingCase{"identity_only", "/", "identity", "", "<!doctype html><title>Corvane</title>"},
        EncodingCase{"asset_gzip", "/assets/index-abc.js", "gzip, br", "gzip", "gzip of the script"},
        EncodingCase{"asset_plain", "/assets/index-abc.js", "", "", "console.log(1)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each encoding variant of the start page has its own ETag, and the page is sent with no-cache, so
// it is revalidated. A matching If-None-Match gives 304 with no body and no Content-Encoding, but
// still sends the ETag and Vary.
TEST(MiddlewareTest, StartPageRevalidatesByEtag) {
  Fixture f(false);
  auto plain = f.Run(bhttp::verb::get, "/");
  auto packed = f.Run(bhttp::verb::get, "/", {{bhttp::field::accept_encoding, "gzip"}});
  std::string etag = header(plain, bhttp::field::etag);
  ASSERT_FALSE(etag.empty());
  EXPECT_NE(header(packed, bhttp::field::etag), etag);
  EXPECT_EQ(header(plain, bhttp::field::cache_control), "no-cache");

  auto same = f.Run(bhttp::verb::get, "/", {{bhttp::field::if_none_match, etag}});
  EXPECT_EQ(same.res.result_int(), 304u);
  EXPECT_FALSE(same.staticBody.has_value());
  EXPECT_EQ(same.res.body(), "");
  EXPECT_EQ(header(same, bhttp::field::etag), etag);
  EXPECT_EQ(header(same, bhttp::field::vary), "Accept-Encoding");
  EXPECT_EQ(header(same, bhttp::field::content_encoding), "");

  auto packedSame = f.Run(bhttp::verb::get, "/",
                          {{bhttp::field::accept_encoding, "gzip"},
                           {bhttp::field::if_none_match, header(packed, bhttp::field::etag)}});
  EXPECT_EQ(packedSame.res.result_int(), 304u);
  // The plain page's tag does not stand for the gzip one, nor a stale tag for either.
  auto crossed = f.Run(bhttp::verb::get, "/", {{bhttp::field::accept_encoding, "gzip"}, {bhttp::field::if_none_match, etag}});
  EXPECT_EQ(crossed.res.result_int(), 200u);
  EXPECT_EQ(bodyOf(crossed), "gzip of the page");
  // A quoted tag that matches neither variant gets the full page.
  auto stale = f.Run(bhttp::verb::get, "/", {{bhttp::field::if_none_match, "\"0123456789abcdef\""}});
  EXPECT_EQ(stale.res.result_int(), 200u);
  EXPECT_EQ(bodyOf(stale), "<!doctype html><title>Corvane</title>");
}

// A hashed file under /assets is cached for 31536000 s (365 days) and marked immutable, with no
// ETag to revalidate.
TEST(MiddlewareTest, HashedAssetsKeepTheirLongCacheWithoutEtag) {
  Fixture f(false);
  auto asset = f.Run(bhttp::verb::get, "/assets/index-abc.js");
  EXPECT_EQ(header(asset, bhttp::field::cache_control), "public, max-age=31536000, immutable");
  EXPECT_EQ(header(asset, bhttp::field::etag), "");
}

// In development mode, Origin is listed in Vary ahead of Accept-Encoding.
TEST(MiddlewareTest, VaryKeepsOriginInDevelopmentMode) {
  Fixture dev(true);
  auto page = dev.Run(bhttp::verb::get, "/", {{bhttp::field::origin, "http://example.test"}});
  EXPECT_EQ(header(page, bhttp::field::vary), "Origin, Accept-Encoding");
}

// "/labels" has no route in the fixture, yet it gets 413 rather than 404, so the body check
// answers before routing.
TEST(MiddlewareTest, OverLongBodyIs413) {
  Fixture f(false);
  auto ctx = f.Run(bhttp::verb::post, "/labels", {}, true);
  EXPECT_EQ(ctx.res.result_int(), 413u);
  EXPECT_EQ(ctx.res.body(), "{\"message\":\"Request Entity Too Large\"}\n");
}

TEST(MiddlewareTest, SvgTypeIsForcedOnlyForLowerCaseSuffix) {
  Fixture f(false);
  EXPECT_EQ(header(f.Run(bhttp::verb::get, "/slider-block.svg"), bhttp::field::content_type), "image/svg+xml");
  // The type is set before the rest of the chain, so even a miss keeps it.
  EXPECT_EQ(header(f.Run(bhttp::verb::get, "/missing.svg"), bhttp::field::content_type), "image/svg+xml");
  // Only the lower-case suffix counts: "/missing.SVG" keeps the JSON type of the 404.
  EXPECT_EQ(header(f.Run(bhttp::verb::get, "/missing.SVG"), bhttp::field::content_type), "application/json");
}

// Access-Control-Allow-Origin "*" appears only in development mode. A preflight OPTIONS to an
// unrouted path gets 204 with the list of allowed methods.
TEST(MiddlewareTest, CorsOnlyInDevelopmentMode) {
  Fixture product(false);
  auto plain = product.Run(bhttp::verb::get, "/version", {{bhttp::field::origin, "http://example.test"}});
  EXPECT_EQ(header(plain, bhttp::field::access_control_allow_origin), "");

  Fixture dev(true);
  auto cors = dev.Run(bhttp::verb::get, "/version", {{bhttp::field::origin, "http://example.test"}});
  EXPECT_EQ(header(cors, bhttp::field::access_control_allow_origin), "*");
  EXPECT_EQ(cors.res.result_int(), 200u);

  auto preflight = dev.Run(bhttp::verb::options, "/labels",
                           {{bhttp::field::origin, "http://example.test"},
                            {bhttp::field::access_control_request_method, "POST"}});
  EXPECT_EQ(preflight.res.result_int(), 204u);
  EXPECT_EQ(header(preflight, bhttp::field::access_control_allow_methods), "GET,HEAD,PUT,PATCH,POST,DELETE");
}

TEST(SystemRoutesTest, ExitPutsSigintIntoTheStopQueue) {
  Fixture f(false);
  auto ctx = f.Run(bhttp::verb::get, "/exit");
  EXPECT_EQ(ctx.res.body(), "{\"message\":\"OK\"}\n");
  int got = 0;
  // try_receive takes a queued value without waiting and returns false if /exit queued nothing.
  EXPECT_TRUE(f.stop.try_receive([&](boost::system::error_code, int sig) { got = sig; }));
  EXPECT_EQ(got, SIGINT);
}

}  // namespace
}  // namespace corvane::http
