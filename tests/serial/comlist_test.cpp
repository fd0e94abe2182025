// GET /comlist answers in its three shapes, whatever the system lists.
#include "serial/comlist.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace corvane::serial {
namespace {
namespace net = boost::asio;

struct ComListCase {
  std::string name;
  // Nothing means the system list could not be read, which is answered with 500. An empty vector
  // means no port, which drops the data field.
  std::optional<std::vector<std::string>> listed;
  unsigned status;
  std::string body;
};

class ComListTest : public testing::TestWithParam<ComListCase> {};

TEST_P(ComListTest, AnswersTheListInItsShape) {
  const ComListCase& c = GetParam();
  http::Context ctx;
  net::io_context ioc;
  // The handler is built around a lister that returns the case's list, and it runs as a coroutine
  // until the context has no more work. The completion callback fails the test if the coroutine
  // ended by an exception.
  net::co_spawn(ioc, GetComListHandler([&] { return c.listed; })(ctx), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  EXPECT_EQ(ctx.res.result_int(), c.status);
  // Compared byte for byte, trailing newline included.
  EXPECT_EQ(ctx.res.body(), c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComListTest,
    testing::Values(
        // The system's order is kept, not sorted.
        ComListCase{"SeveralPortsInSystemOrder",
                    std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyACM0"}, 200,
                    "{\"data\":[\"/dev/ttyUSB1\",\"/dev/ttyS0\",\"/dev/ttyACM0\"],\"message\":\"OK\"}\n"},
        ComListCase{"OnePort", std::vector<std::string>{"COM3"}, 200, "{\"data\":[\"COM3\"],\"message\":\"OK\"}\n"},
        ComListCase{"NoPortHasNoData", std::vector<std::string>{}, 200, "{\"message\":\"OK\"}\n"},
        ComListCase{"ListUnreadable", std::nullopt, 500, "{\"message\":\"Could not enumerate serial ports\"}\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::serial
