// What GET /rs422 decides before any port is touched: the baud rate and the
// WebSocket upgrade.
#include "serial/searial.h"

#include "zlog/zlog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace corvane::serial {
namespace {
namespace net = boost::asio;

// When value is set, the text must parse to it; otherwise parsing must fail with error as its
// exact message.
struct BaudCase {
  std::string name;
  std::string text;
  std::optional<std::int64_t> value;  // nothing: the error text below
  std::string error;
};

class ParseBaudRateTest : public testing::TestWithParam<BaudCase> {};

TEST_P(ParseBaudRateTest, DecimalIntegersOnly) {
  const BaudCase& c = GetParam();
  auto got = ParseBaudRate(c.text);
  if (c.value) {
    // got.error() is streamed only when the assertion fails, that is, when got holds an error.
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, *c.value);
  } else {
    // Likewise, *got is read only when got unexpectedly holds a value.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), c.error);
  }
}

// Accepted: one optional sign, leading zeros, zero and negative values. Rejected: empty text,
// blanks, fractions, trailing letters, and a lone or doubled sign. Twenty nines exceed the largest
// int64, about 9.2e18, so that text is out of range rather than bad syntax.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBaudRateTest,
    testing::Values(BaudCase{"Common", "115200", 115200, ""}, BaudCase{"Zero", "0", 0, ""},
                    BaudCase{"PlusSign", "+9600", 9600, ""}, BaudCase{"Negative", "-9600", -9600, ""},
                    BaudCase{"LeadingZeros", "009600", 9600, ""},
                    BaudCase{"Missing", "", std::nullopt, "baudRate \"\": invalid syntax"},
                    BaudCase{"Letters", "abc", std::nullopt, "baudRate \"abc\": invalid syntax"},
                    BaudCase{"TrailingText", "9600abc", std::nullopt, "baudRate \"9600abc\": invalid syntax"},
                    BaudCase{"Blank", " 9600", std::nullopt, "baudRate \" 9600\": invalid syntax"},
                    BaudCase{"Fraction", "9600.5", std::nullopt, "baudRate \"9600.5\": invalid syntax"},
                    BaudCase{"SignOnly", "-", std::nullopt, "baudRate \"-\": invalid syntax"},
                    BaudCase{"TwoSigns", "+-9600", std::nullopt, "baudRate \"+-9600\": invalid syntax"},
                    BaudCase{"TooLarge", "99999999999999999999", std::nullopt,
                             "baudRate \"99999999999999999999\": value out of range"}),
    [](const auto& info) { return info.param.name; });

// The handler run without a live connection, logging into `lines`.
class SerialRouteTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every log line at Debug and above is appended to lines_, so tests can search the handler's
    // output.
    zlog::Logger.Configure(zlog::Options{.dev = false, .threshold = zlog::Level::Debug, .sink = [this](std::string_view l) {
      lines_ += l;
      return true;
    }});
  }
  // Puts back the startup logger so that no later test writes through a sink that captures this
  // finished fixture.
  void TearDown() override { zlog::Logger.Configure(zlog::StartupOptions()); }

  // Runs the /rs422 handler once on a request built here, with no socket behind it. With upgrade
  // set, the request carries a WebSocket handshake whose Origin differs from its Host.
  http::Context run(std::string query, bool upgrade) {
    http::Context ctx;
    ctx.path = "/rs422";
    ctx.query = std::move(query);
    ctx.req.method(boost::beast::http::verb::get);
    ctx.req.target("/rs422?" + ctx.query);
    if (upgrade) {
      ctx.req.set(boost::beast::http::field::connection, "Upgrade");
      ctx.req.set(boost::beast::http::field::upgrade, "websocket");
      ctx.req.set(boost::beast::http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
      ctx.req.set(boost::beast::http::field::sec_websocket_version, "13");
      ctx.req.set(boost::beast::http::field::origin, "http://elsewhere.example:80");
      ctx.req.set(boost::beast::http::field::host, "localhost:8080");
    }
    net::io_context ioc;
    // The handler's argument here returns false for any two strings it is given.
    auto handler = searialHandler([](std::string_view, std::string_view) { return false; });
    net::co_spawn(ioc, handler(ctx), [](std::exception_ptr e) { EXPECT_FALSE(e); });
    // run returns once the handler's coroutine has finished, so ctx holds the full answer.
    ioc.run();
    return ctx;
  }

  std::string lines_;
};

TEST_F(SerialRouteTest, BadBaudRateIsPlainHttp500WithoutUpgrade) {
  // A missing, lettered or empty baudRate is each answered with plain HTTP 500, even though the
  // request asks for an upgrade, and hijacked stays false.
  for (const char* query : {"name=/dev/pts/99", "name=/dev/pts/99&baudRate=abc", "name=/dev/pts/99&baudRate="}) {
    http::Context ctx = run(query, true);
    EXPECT_EQ(ctx.res.result_int(), 500u) << query;
    EXPECT_NE(ctx.res.body().find("invalid syntax"), std::string::npos) << ctx.res.body();
    EXPECT_FALSE(ctx.hijacked);
  }
  // Without a name the baud rate is still checked, and the quotes in the message are escaped
  // inside the JSON text.
  EXPECT_EQ(run("baudRate=abc", true).res.body(), "{\"message\":\"baudRate \\\"abc\\\": invalid syntax\"}\n");
  // No refused-connection line appears: the bad baud rate ends the request before any WebSocket
  // step.
  EXPECT_EQ(lines_.find("websocket client connect error"), std::string::npos);
}

TEST_F(SerialRouteTest, RefusedUpgradeIsAnsweredAndLoggedWithEmptyChannel) {
  // A foreign origin, then a request that is no upgrade at all.
  EXPECT_EQ(run("name=/dev/pts/99&baudRate=9600", true).res.result_int(), 403u);
  EXPECT_EQ(run("name=/dev/pts/99&baudRate=9600", false).res.result_int(), 400u);
  // Both refusals log this same line, so a second match after the first proves that each one was
  // logged.
  const std::string line = "ERROR\twebsocket client connect error\t{\"channel\": \"\"}\n";
  std::size_t first = lines_.find(line);
  ASSERT_NE(first, std::string::npos) << lines_;
  EXPECT_NE(lines_.find(line, first + line.size()), std::string::npos) << lines_;
}

}  // namespace
}  // namespace corvane::serial
