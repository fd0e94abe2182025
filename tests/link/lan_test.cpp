// The LAN link's send queue and texts, without sockets.
#include "link/lan.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace corvane::link {
namespace {
namespace net = boost::asio;
using boost::system::error_code;

// Everything runs on one io_context that is only driven by settle(), so no task moves between an
// action and its assertions.
class SendQueueTest : public testing::Test {
 protected:
  // Runs ready handlers until a poll runs none, so every task has reached its next wait before the
  // test looks.
  void settle() {
    ioc.restart();  // poll() stops the context whenever it runs out of work
    while (ioc.poll() > 0) {
    }
  }
  // Starts Enqueue in a task of its own; the result lands in `out`.
  void enqueue(Pack pack, std::optional<error_code>& out) {
    // out stays nullopt until the Enqueue task ends, so a writer that is still waiting shows as an
    // empty optional.
    net::co_spawn(ioc, Enqueue(*queue, std::move(pack)), [&out](std::exception_ptr, error_code ec) { out = ec; });
  }

  net::io_context ioc;
  std::shared_ptr<SendQueue> queue = NewSendQueue(ioc.get_executor());
};

// The queue holds a single Pack: the first put ends at once and the second waits. Two receives
// yield ports 1 then 2, and the second writer ends only once a place is free.
TEST_F(SendQueueTest, HoldsOnePackAndKeepsOrder) {
  std::optional<error_code> first, second;
  enqueue(Pack{std::nullopt, 1, {}}, first);
  enqueue(Pack{std::nullopt, 2, {}}, second);
  settle();
  EXPECT_TRUE(first.has_value());
  EXPECT_FALSE(second.has_value()) << "the second put waits while one Pack is queued";
  std::vector<int> ports;
  for (int i = 0; i < 2; ++i) {
    queue->async_receive([&](error_code, Pack p) { ports.push_back(p.Port); });
    settle();
  }
  EXPECT_EQ(ports, (std::vector<int>{1, 2}));
  EXPECT_TRUE(second.has_value());
}

// Closing ends the waiting writer with an error, and a put after the close fails with
// channel_closed.
TEST_F(SendQueueTest, ClosingReleasesWaitingWritersWithAnError) {
  std::optional<error_code> queued, waiting, later;
  enqueue(Pack{}, queued);
  enqueue(Pack{}, waiting);
  settle();
  ASSERT_FALSE(waiting.has_value());
  CloseSendQueue(*queue);
  settle();
  ASSERT_TRUE(waiting.has_value()) << "a writer waiting at the close must not hang";
  EXPECT_TRUE(*waiting);
  enqueue(Pack{}, later);
  settle();
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, net::experimental::error::channel_closed);
}

// A reader parked on the empty queue is woken with an error by the close.
TEST_F(SendQueueTest, ClosingEndsAWaitingReader) {
  std::optional<error_code> got;
  queue->async_receive([&](error_code ec, Pack) { got = ec; });
  settle();
  CloseSendQueue(*queue);
  settle();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(*got);
}

// The outcome of SendAndWait, once its task has ended.
struct Waited {
  std::optional<SendOutcome> outcome;
};

// SendAndWait ends only after the sender tells the outcome through the Pack's Notice. Its queue
// error stays empty and its send error is the first value told; the later Tell is ignored.
TEST_F(SendQueueTest, SendAndWaitGivesTheSendsOutcome) {
  Waited waited;
  Pack pack{net::ip::make_address("10.0.0.7"), 4000, {1, 2}};
  net::co_spawn(ioc, SendAndWait(*queue, std::move(pack)),
                [&](std::exception_ptr, SendOutcome o) { waited.outcome = o; });
  settle();
  EXPECT_FALSE(waited.outcome) << "answered before the send";
  // The send task's part: take the Pack, send it, tell the outcome.
  std::optional<Pack> taken;
  ASSERT_TRUE(queue->try_receive([&](error_code, Pack p) { taken = std::move(p); }));
  ASSERT_TRUE(taken && taken->Notice);
  taken->Notice->Tell(net::error::network_unreachable);
  taken->Notice->Tell(error_code{});  // the first word counts
  settle();
  ASSERT_TRUE(waited.outcome);
  EXPECT_FALSE(waited.outcome->queue);
  EXPECT_EQ(waited.outcome->send, net::error::network_unreachable);
}

// A Pack still queued at the close is dropped unsent, and its waiter ends with operation_aborted
// as the send error.
TEST_F(SendQueueTest, SendAndWaitHearsOfAPackDroppedByTheClose) {
  Waited waited;
  Pack pack{net::ip::make_address("10.0.0.7"), 4000, {1, 2}};
  net::co_spawn(ioc, SendAndWait(*queue, std::move(pack)),
                [&](std::exception_ptr, SendOutcome o) { waited.outcome = o; });
  settle();
  ASSERT_FALSE(waited.outcome);
  CloseSendQueue(*queue);  // the Pack is still queued: it is dropped unsent
  settle();
  ASSERT_TRUE(waited.outcome) << "a waiter for a dropped Pack must not hang";
  EXPECT_FALSE(waited.outcome->queue);
  EXPECT_EQ(waited.outcome->send, net::error::operation_aborted);
}

// On a queue already closed, SendAndWait fails at the queue step with channel_closed without
// waiting for a send.
TEST_F(SendQueueTest, SendAndWaitOnAClosedQueueFailsAtOnce) {
  CloseSendQueue(*queue);
  Waited waited;
  Pack pack{net::ip::make_address("10.0.0.7"), 4000, {1, 2}};
  net::co_spawn(ioc, SendAndWait(*queue, std::move(pack)),
                [&](std::exception_ptr, SendOutcome o) { waited.outcome = o; });
  settle();
  ASSERT_TRUE(waited.outcome);
  EXPECT_EQ(waited.outcome->queue, net::experimental::error::channel_closed);
}

TEST(AddressTextTest, AbsentAddressIsNil) {
  EXPECT_EQ(AddressText(std::nullopt), "<nil>");
  EXPECT_EQ(AddressText(net::ip::make_address("192.168.1.37")), "192.168.1.37");
}

// PortOccupiedLine writes local time: the same instant shows hour 08 under TZ=UTC and 17 under
// TZ=JST-9. TZ is saved first and restored, or unset, afterwards, with tzset, so later tests see
// the original zone.
TEST(PortOccupiedLineTest, LocalTimeThenMessage) {
  const char* old = std::getenv("TZ");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(PortOccupiedLine(19522, 1755852753), "2025/08/22 08:52:33 Port is occupied :19522");
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  EXPECT_EQ(PortOccupiedLine(19522, 1755852753), "2025/08/22 17:52:33 Port is occupied :19522");
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace corvane::link
