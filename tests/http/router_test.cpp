/*
 * Checks how the Router picks a handler from a method and a path: exact routes, routes with one
 * {name} segment, and routes below a prefix. Each case builds a Context holding only a method and
 * a path, runs Dispatch to completion on a private io_context, and compares the status. For 200 it
 * also compares the body that the small test handlers write.
 */
#include "http/router.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace corvane::http {
namespace {
namespace net = boost::asio;

// Handler for exact routes: it writes status 200 and the body "text:" with nothing after the
// colon, so an exact hit reads e.g. "list:".
Handler answer(std::string text) {
  return [text](Context& ctx) -> net::awaitable<void> {
    ctx.res.result(200);
    ctx.res.body() = text + ":";
    co_return;
  };
}

// Handler for parameter routes: the body is "text:param", so the captured part shows exactly as
// the router passed it. For example, "/presets/House%20look" gives "put:House%20look", with the
// escape left undecoded.
ParamHandler answerParam(std::string text) {
  return [text](Context& ctx, std::string param) -> net::awaitable<void> {
    ctx.res.result(200);
    ctx.res.body() = text + ":" + param;
    co_return;
  };
}

// The Context is returned only after run() has finished the coroutine, so it holds the final
// response. Any exception that escapes Dispatch fails the test through the completion handler.
Context dispatch(const Router& router, std::string method, std::string path) {
  Context ctx;
  ctx.req.method_string(method);
  ctx.path = std::move(path);
  net::io_context ioc;
  net::co_spawn(ioc, router.Dispatch(ctx), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  return ctx;
}

struct RouteCase {
  const char* name;
  const char* method;
  const char* path;
  unsigned status;
  const char* body;  // checked for 200 only
};

class RouterTest : public testing::TestWithParam<RouteCase> {};

// The exact GET route for "/presets/special" is added after the parameter routes, yet it still
// wins for GET.
TEST_P(RouterTest, FindsExactRoutesFirstThenOneParameterSegment) {
  Router router;
  router.Add("GET", "/presets", answer("list"));
  router.AddWithParam("PUT", "/presets/{name}", answerParam("put"));
  router.AddWithParam("DELETE", "/presets/{name}", answerParam("delete"));
  router.Add("GET", "/presets/special", answer("exact"));
  const auto& c = GetParam();
  auto ctx = dispatch(router, c.method, c.path);
  EXPECT_EQ(ctx.res.result_int(), c.status);
  // Bodies are compared only for 200, because refusals do not come from the test handlers.
  if (c.status == 200) {
    EXPECT_EQ(ctx.res.body(), c.body);
  }
}

// A path matched only by routes of other methods gives 405 ("parameter_other_method"). A path that
// no pattern fits gives 404: an empty segment, two segments, or a prefix with trailing text
// ("/presetsx/a").
INSTANTIATE_TEST_SUITE_P(
    Paths, RouterTest,
    testing::Values(RouteCase{"exact", "GET", "/presets", 200, "list:"},
                    RouteCase{"parameter", "PUT", "/presets/House%20look", 200, "put:House%20look"},
                    RouteCase{"second_method", "DELETE", "/presets/a", 200, "delete:a"},
                    RouteCase{"exact_beats_parameter", "GET", "/presets/special", 200, "exact:"},
                    RouteCase{"parameter_other_method", "GET", "/presets/a", 405, ""},
                    RouteCase{"empty_segment", "PUT", "/presets/", 404, ""},
                    RouteCase{"two_segments", "PUT", "/presets/a/b", 404, ""},
                    RouteCase{"other_prefix", "PUT", "/presetsx/a", 404, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class RouterBelowTest : public testing::TestWithParam<RouteCase> {};

// A route below a prefix takes deeper paths; a one-segment pattern on the same
// prefix still wins, though added later.
TEST_P(RouterBelowTest, TakesTheRestWithItsSlashes) {
  Router router;
  router.AddBelow("GET", "/api/v1/devices/", answerParam("below"));
  router.AddWithParam("GET", "/api/v1/devices/{id}", answerParam("one"));
  router.Add("GET", "/api/v1/devices", answer("list"));
  const auto& c = GetParam();
  auto ctx = dispatch(router, c.method, c.path);
  EXPECT_EQ(ctx.res.result_int(), c.status);
  if (c.status == 200) EXPECT_EQ(ctx.res.body(), c.body);
}

// "prefix_alone" shows that the below route needs a non-empty remainder after its prefix.
// "other_method" shows that PATCH on a path a GET route would take gets 405, not 404.
INSTANTIATE_TEST_SUITE_P(
    Paths, RouterBelowTest,
    testing::Values(RouteCase{"deeper", "GET", "/api/v1/devices/10.0.0.3/screens/1", 200, "below:10.0.0.3/screens/1"},
                    RouteCase{"one_segment_wins", "GET", "/api/v1/devices/10.0.0.3", 200, "one:10.0.0.3"},
                    RouteCase{"exact", "GET", "/api/v1/devices", 200, "list:"},
                    RouteCase{"other_method", "PATCH", "/api/v1/devices/a/b", 405, ""},
                    RouteCase{"prefix_alone", "GET", "/api/v1/devices/", 404, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::http
