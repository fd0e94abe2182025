// The hub's rules, driven through its queues on a private io_context.
#include "lib/wsmanage.h"

#include "lib/tuple_awaitable.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::lib {
namespace {
namespace net = boost::asio;
using boost::system::error_code;

// What a client's own task saw on its queue.
struct Reader {
  std::vector<std::string> blocks;  // Addr of each block, in order
  int closes = 0;
};

class HubTest : public testing::Test {
 protected:
  void SetUp() override {
    zlog::Logger.Configure(zlog::Options{.dev = false, .threshold = zlog::Level::Debug, .sink = [this](std::string_view line) {
      // Keep message and fields; drop time and level.
      auto afterTime = line.find('\t');
      auto afterLevel = line.find('\t', afterTime + 1);
      std::string rest(line.substr(afterLevel + 1));
      if (!rest.empty() && rest.back() == '\n') rest.pop_back();
      lines.push_back(rest);
      events.push_back(rest);
      return true;
    }});
    net::co_spawn(ioc, hub.Start(), [this](std::exception_ptr e) {
      hubEnded = true;
      if (e) std::rethrow_exception(e);
    });
    settle();
    lines.clear();
  }

  void TearDown() override {
    // Closing the queues ends the hub task and the readers, so nothing is
    // left suspended.
    hub.Register.close();
    for (auto& c : clients) c->Send.close();
    settle();
    EXPECT_TRUE(hubEnded);
    zlog::Logger.Configure(zlog::StartupOptions());
  }

  // Runs everything that can run now.
  void settle() {
    ioc.restart();  // poll() stops the context whenever it runs out of work
    while (ioc.poll() > 0) {
    }
  }

  std::shared_ptr<WsClient> client(const std::string& id, const std::string& group = "lan") {
    clients.push_back(std::make_shared<WsClient>(ioc.get_executor(), id, group, 0));
    return clients.back();
  }

  // A task that takes from the client's queue until it is closed.
  std::shared_ptr<Reader> read(std::shared_ptr<WsClient> c) {
    auto reader = std::make_shared<Reader>();
    net::co_spawn(
        ioc,
        [this, c, reader]() -> net::awaitable<void> {
          for (;;) {
            auto [ec, block] = co_await c->Send.async_receive(tuple_awaitable);
            if (ec) {
              ++reader->closes;
              co_return;
            }
            reader->blocks.push_back(block->Addr);
            events.push_back("block " + c->ID + " " + block->Addr);
          }
        },
        net::detached);
    return reader;
  }

  // Starts a put without waiting for it; `done` turns true when it completes.
  void put(ClientChannel& queue, std::shared_ptr<WsClient> c, bool* done = nullptr) {
    queue.async_send(error_code{}, std::move(c), [done](error_code ec) {
      if (done && !ec) *done = true;
    });
  }
  void putBlock(const std::string& group, const std::string& addr, bool* done = nullptr) {
    auto data = std::make_shared<const boradcastData>(
        boradcastData{group, std::make_shared<const PackData>(PackData{addr, {0x5A}})});
    hub.broadcast.async_send(error_code{}, std::move(data), [done](error_code ec) {
      if (done && !ec) *done = true;
    });
  }

  void registerNow(std::shared_ptr<WsClient> c) {
    put(hub.Register, std::move(c));
    settle();
  }
  void unregisterNow(std::shared_ptr<WsClient> c) {
    put(hub.UnRegister, std::move(c));
    settle();
  }

  bool registered(const std::string& group, const std::string& id) const {
    auto g = hub.Groups().find(group);
    return g != hub.Groups().end() && g->second.count(id) == 1;
  }

  net::io_context ioc;
  WSManager hub{ioc.get_executor()};
  std::vector<std::shared_ptr<WsClient>> clients;
  std::vector<std::string> lines;
  // Log lines and "block <client> <addr>" receipts, in the order they happened.
  std::vector<std::string> events;
  bool hubEnded = false;
};

TEST_F(HubTest, RegisterAndUnregisterLogTheirExactLines) {
  auto a = client("a");
  auto reader = read(a);
  registerNow(a);
  unregisterNow(a);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"(Websocket client  connect	{"ID": "a"})",
                       R"(Register client  success	{"ID": "a", "Group": "lan"})",
                       R"(Unregister websocket client %s	{"ID": "a"})",
                       R"(Unregister websocket success	{"ID": "a", "Group": "lan"})",
                       R"(Clear no client group 	{"Group": "lan"})",
                   }));
  EXPECT_EQ(reader->closes, 1);
}

TEST_F(HubTest, TwoClientsBothGetEveryBlockInOrder) {
  auto a = client("a");
  auto b = client("b");
  auto readA = read(a);
  auto readB = read(b);
  registerNow(a);
  registerNow(b);
  // More blocks than the queue holds: the later puts wait for room.
  std::vector<std::string> sent;
  for (int i = 0; i < 25; ++i) {
    sent.push_back("10.0.0." + std::to_string(i));
    putBlock("lan", sent.back());
  }
  settle();
  EXPECT_EQ(readA->blocks, sent);
  EXPECT_EQ(readB->blocks, sent);
}

TEST_F(HubTest, BlockForAGroupWithoutClientsIsDroppedQuietly) {
  auto a = client("a", "other");
  auto readA = read(a);
  registerNow(a);
  lines.clear();
  bool taken = false;
  putBlock("lan", "10.0.0.1", &taken);
  settle();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(readA->blocks.empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(HubTest, GroupGoesWithItsLastClientAndComesBackWithTheNext) {
  auto a = client("a");
  auto b = client("b");
  read(a);
  read(b);
  registerNow(a);
  registerNow(b);
  unregisterNow(a);
  EXPECT_EQ(hub.Groups().count("lan"), 1u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), R"(Clear no client group 	{"Group": "lan"})"), 0);
  unregisterNow(b);
  EXPECT_EQ(hub.Groups().count("lan"), 0u);
  EXPECT_EQ(lines.back(), R"(Clear no client group 	{"Group": "lan"})");

  auto c = client("c");
  auto readC = read(c);
  registerNow(c);
  EXPECT_TRUE(registered("lan", "c"));
  putBlock("lan", "10.0.0.9");
  settle();
  EXPECT_EQ(readC->blocks, std::vector<std::string>{"10.0.0.9"});
}

TEST_F(HubTest, SecondUnregisterClosesNothingAndLogsOneLine) {
  auto a = client("a");
  auto reader = read(a);
  registerNow(a);
  unregisterNow(a);
  EXPECT_FALSE(a->Send.is_open());
  lines.clear();
  unregisterNow(a);
  EXPECT_EQ(lines, std::vector<std::string>{R"(Unregister websocket client %s	{"ID": "a"})"});
  EXPECT_EQ(reader->closes, 1);
}

TEST_F(HubTest, UnregisteringAClientThatNeverRegisteredClosesNothing) {
  auto a = client("a");
  auto stranger = client("s");
  read(a);
  registerNow(a);
  lines.clear();
  unregisterNow(stranger);
  EXPECT_TRUE(stranger->Send.is_open());
  EXPECT_TRUE(registered("lan", "a"));
  EXPECT_EQ(lines, std::vector<std::string>{R"(Unregister websocket client %s	{"ID": "s"})"});
}

TEST_F(HubTest, SameIdReplacesWithoutClosing) {
  auto first = client("same");
  auto second = client("same");
  auto readFirst = read(first);
  auto readSecond = read(second);
  registerNow(first);
  registerNow(second);
  EXPECT_TRUE(first->Send.is_open());
  EXPECT_EQ(readFirst->closes, 0);
  putBlock("lan", "10.0.0.1");
  settle();
  EXPECT_TRUE(readFirst->blocks.empty());
  EXPECT_EQ(readSecond->blocks, std::vector<std::string>{"10.0.0.1"});
}

TEST_F(HubTest, ReplacedClientLeavingKeepsItsSuccessorRegistered) {
  auto first = client("same");
  auto second = client("same");
  auto readFirst = read(first);
  auto readSecond = read(second);
  registerNow(first);
  registerNow(second);
  unregisterNow(first);
  // The one leaving is closed so that its task ends; its successor stays.
  EXPECT_EQ(readFirst->closes, 1);
  EXPECT_TRUE(registered("lan", "same"));
  putBlock("lan", "10.0.0.2");
  settle();
  EXPECT_EQ(readSecond->blocks, std::vector<std::string>{"10.0.0.2"});
  unregisterNow(second);
  EXPECT_EQ(readSecond->closes, 1);
  EXPECT_EQ(hub.Groups().count("lan"), 0u);
}

// The three queues all have a request at the same moment: while the hub
// waits on all of them, or while it is busy delivering so that it finds them
// all ready when it looks again. Every request must be processed (a wait that
// drops the losers' values would lose some), and none may always go first.
struct Simultaneous {
  std::string name;
  bool hubBusy;
};

void PrintTo(const Simultaneous& s, std::ostream* os) { *os << s.name; }

class HubSimultaneousTest : public HubTest, public testing::WithParamInterface<Simultaneous> {};

TEST_P(HubSimultaneousTest, NoRequestIsLostAndNoQueueHasPriority) {
  auto member = client("member");
  auto readMember = read(member);
  registerNow(member);
  std::map<std::string, int> wentFirst;
  for (int round = 0; round < 60; ++round) {
    const std::string n = std::to_string(round);
    auto joining = client("joining-" + n);
    auto leaving = client("leaving-" + n);
    read(joining);
    auto readLeaving = read(leaving);
    registerNow(leaving);
    std::shared_ptr<WsClient> slow;
    if (GetParam().hubBusy) {
      // A client that takes nothing yet holds the hub in a delivery.
      slow = client("slow-" + n);
      registerNow(slow);
      putBlock("lan", "hold");
      settle();
    }
    events.clear();

    bool joined = false, left = false, delivered = false;
    auto putAll = [&] {
      put(hub.Register, joining, &joined);
      put(hub.UnRegister, leaving, &left);
      putBlock("lan", "round-" + n, &delivered);
    };
    if (GetParam().hubBusy) {
      putAll();
      settle();
      read(slow);  // lets the hub go on
    } else {
      net::post(ioc, putAll);  // one handler makes all three puts
    }
    settle();

    ASSERT_TRUE(joined && left && delivered) << "round " << round;
    EXPECT_TRUE(registered("lan", joining->ID)) << "round " << round;
    EXPECT_FALSE(registered("lan", leaving->ID)) << "round " << round;
    EXPECT_EQ(readLeaving->closes, 1) << "round " << round;
    ASSERT_FALSE(readMember->blocks.empty());
    EXPECT_EQ(readMember->blocks.back(), "round-" + n);

    std::map<std::string, std::string> kinds{
        {"Websocket client  connect\t{\"ID\": \"joining-" + n + "\"}", "register"},
        {"Unregister websocket client %s\t{\"ID\": \"leaving-" + n + "\"}", "unregister"},
        {"block member round-" + n, "broadcast"},
    };
    for (const std::string& e : events) {
      if (auto k = kinds.find(e); k != kinds.end()) {
        wentFirst[k->second]++;
        break;
      }
    }
    if (slow) unregisterNow(slow);
  }
  EXPECT_GT(wentFirst["register"], 0);
  EXPECT_GT(wentFirst["unregister"], 0);
  EXPECT_GT(wentFirst["broadcast"], 0);
}

INSTANTIATE_TEST_SUITE_P(Hub, HubSimultaneousTest,
                         testing::Values(Simultaneous{"WhileTheHubWaits", false},
                                         Simultaneous{"WhileTheHubIsBusy", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::lib
