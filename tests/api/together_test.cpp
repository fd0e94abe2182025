// RunTogether: every task runs once, never more than `width` at a time, and
// the call returns only once the last one has ended.
#include "api/together.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

namespace corvane::api {
namespace {
namespace net = boost::asio;

struct Case {
  const char* name;
  std::size_t count;
  std::size_t width;
  std::size_t mostAtOnce;
};

class RunTogetherTest : public testing::TestWithParam<Case> {};

TEST_P(RunTogetherTest, RunsEachTaskOnceWithinTheWidth) {
  const auto& c = GetParam();
  net::io_context ioc;
  std::vector<int> runs(c.count, 0);
  std::size_t running = 0, most = 0;
  bool returned = false;
  std::size_t endedWhenReturned = 0, ended = 0;
  net::co_spawn(
      ioc,
      [&]() -> net::awaitable<void> {
        // Named, not a temporary inside co_await: g++ 12 destroys such a
        // temporary twice.
        std::function<net::awaitable<void>(std::size_t)> task = [&](std::size_t i) -> net::awaitable<void> {
          ++runs[i];
          most = std::max(most, ++running);
          // Later tasks take less time: the last to start is not the last to end.
          net::steady_timer t(co_await net::this_coro::executor, std::chrono::milliseconds(1 + (c.count - i) % 4));
          co_await t.async_wait(net::use_awaitable);
          --running;
          ++ended;
        };
        co_await RunTogether(c.count, c.width, std::move(task));
        returned = true;
        endedWhenReturned = ended;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  ioc.run_for(std::chrono::seconds(5));
  ASSERT_TRUE(returned);
  EXPECT_EQ(endedWhenReturned, c.count);
  EXPECT_EQ(runs, std::vector<int>(c.count, 1));
  EXPECT_EQ(most, c.mostAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Widths, RunTogetherTest,
                         testing::Values(Case{"none", 0, 4, 0}, Case{"fewer_than_width", 3, 8, 3},
                                         Case{"bounded", 20, 4, 4}, Case{"one_at_a_time", 5, 1, 1},
                                         Case{"width_zero_is_one", 3, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A task that throws ends its own run only: the others still run, and the
// call still returns.
TEST(RunTogetherFailures, AThrowingTaskDoesNotHoldTheRestUp) {
  net::io_context ioc;
  std::vector<int> runs(6, 0);
  bool returned = false;
  net::co_spawn(
      ioc,
      [&]() -> net::awaitable<void> {
        std::function<net::awaitable<void>(std::size_t)> task = [&](std::size_t i) -> net::awaitable<void> {
          ++runs[i];
          if (i == 1) throw std::runtime_error("task failed");
          co_return;
        };
        co_await RunTogether(6, 1, std::move(task));
        returned = true;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  ioc.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(returned);
  EXPECT_EQ(runs, (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace corvane::api
