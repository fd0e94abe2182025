// The server's sessions against clients that are slow, stall or hold many
// connections, and requests refused before their body: the real listener and
// sessions on loopback, in this process, with short limits.
#include "http/middleware.h"
#include "http/server.h"
#include "lib/response.h"
#include "support/process.h"
#include "support/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testsupport {
namespace {
namespace net = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tcp = net::ip::tcp;

constexpr auto kHeaderTime = 400ms;
constexpr auto kIdleTime = 800ms;
constexpr std::size_t kCap = 8;

// A server on its own thread: /ok answers "OK", /small takes bodies of at
// most 100 bytes, a gate refuses every path under /refused, and the
// body-limit middleware answers bodies over their bound.
class LiveServer {
 public:
  LiveServer() : server_(ioc_) {
    http::Limits limits;
    limits.header = kHeaderTime;
    limits.body = kHeaderTime;
    limits.idle = kIdleTime;
    limits.write = 2s;
    limits.connections = kCap;
    server_.SetLimits(limits);
    server_.SetGate([this](http::Context& ctx, const http::Next& next) -> net::awaitable<void> {
      if (ctx.path.starts_with("/refused")) {
        ++refused_;
        lib::WriteHttpError(ctx, 403);
        co_return;
      }
      co_await next(ctx);
    });
    // As the product's chain does: a body over its bound is answered here.
    server_.Use(http::BodyLimit());
    auto ok = [this](http::Context& ctx) -> net::awaitable<void> {
      ++answered_;
      lib::Response{.Message = std::string("OK")}.JSON(ctx);
      co_return;
    };
    server_.Routes().Add("GET", "/ok", ok);
    server_.Routes().Add("POST", "/ok", ok);
    server_.Routes().Add("POST", "/small", ok, 100);
    port_ = FreeTcpPort();
    if (auto ec = server_.Listen(static_cast<std::uint16_t>(port_))) throw std::runtime_error(ec.message());
    net::co_spawn(ioc_, server_.Serve(), [](std::exception_ptr, boost::system::error_code) {});
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~LiveServer() {
    net::post(ioc_, [this] {
      server_.Close();
      ioc_.stop();
    });
    thread_.join();
  }
  int Port() const { return port_; }
  int Answered() const { return answered_; }
  int Refused() const { return refused_; }
  // Open HTTP connections as the server counts them.
  std::size_t Connections() {
    std::promise<std::size_t> n;
    net::post(ioc_, [&] { n.set_value(server_.Connections()); });
    return n.get_future().get();
  }

 private:
  net::io_context ioc_;
  http::Server server_;
  int port_ = 0;
  std::atomic<int> answered_{0};
  std::atomic<int> refused_{0};
  std::thread thread_;
};

// A raw client connection with a receive time-out.
class Client {
 public:
  explicit Client(int port) : socket_(ioc_) {
    socket_.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    timeval tv{3, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void Send(const std::string& bytes) {
    boost::system::error_code ec;
    net::write(socket_, net::buffer(bytes), ec);
  }
  // Everything until the server hangs up (or 3 s of silence); `closed` says
  // whether it hung up.
  std::string ReadAll(bool* closed = nullptr) {
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(socket_.native_handle(), buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    if (closed) *closed = n == 0 || (n < 0 && errno == ECONNRESET);
    return reply;
  }
  // Whether the server has closed the connection, looking without waiting
  // (what it wrote before is read and dropped).
  bool ClosedByServer() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(socket_.native_handle(), buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      return n == 0 || errno == ECONNRESET;
    }
  }

 private:
  net::io_context ioc_;
  tcp::socket socket_;
};

const std::string kHost = "Host: 127.0.0.1\r\n";

class SessionLimitsTest : public testing::Test {
 protected:
  void SetUp() override { CORVANE_REQUIRE_ISOLATION(); }
};

// ----------------------------------------------------------------- time limits

struct SlowCase {
  std::string name;
  std::string sent;     // what the client sends before it stalls
  bool answered;        // 408 (true) or a quiet close (false)
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowClientTest : public SessionLimitsTest, public testing::WithParamInterface<SlowCase> {};

TEST_P(SlowClientTest, IsCutOffInTime) {
  LiveServer server;
  Client client(server.Port());
  auto start = Clock::now();
  client.Send(GetParam().sent);
  bool closed = false;
  std::string reply = client.ReadAll(&closed);
  auto took = Clock::now() - start;
  EXPECT_TRUE(closed);
  if (GetParam().answered) {
    EXPECT_EQ(reply.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("{\"message\":\"Request Timeout\"}\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  } else {
    EXPECT_EQ(reply, "");
  }
  // Cut off by the server, not by the client's own 3 s wait.
  EXPECT_LT(took, 2500ms);
  EXPECT_EQ(server.Answered(), 0);
  // A new client is served.
  EXPECT_EQ(Http(server.Port(), "GET", "/ok").status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, SlowClientTest,
    testing::Values(SlowCase{"PartOfTheRequestLine", "GET /o", true},
                    SlowCase{"PartOfTheHeader", "GET /ok HTTP/1.1\r\n" + kHost + "X-Slow: 1", true},
                    SlowCase{"PartOfTheBody", "POST /ok HTTP/1.1\r\n" + kHost + "Content-Length: 10\r\n\r\n12345", true},
                    SlowCase{"NothingAtAll", "", false}),
    [](const auto& info) { return info.param.name; });

// A client that sends its header a byte at a time keeps nothing alive past
// the header's time.
TEST_F(SessionLimitsTest, TheHeaderTimeCountsFromItsFirstByteNotPerRead) {
  LiveServer server;
  Client client(server.Port());
  std::string request = "GET /ok HTTP/1.1\r\n" + kHost + "X-Drip: " + std::string(200, 'd') + "\r\n\r\n";
  auto start = Clock::now();
  bool cut = false;
  for (char c : request) {
    client.Send(std::string(1, c));
    std::this_thread::sleep_for(20ms);
    if (client.ClosedByServer()) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_LT(Clock::now() - start, kHeaderTime + 1s);
  EXPECT_EQ(server.Answered(), 0);
}

// Between requests a connection may wait the idle time, and no longer.
TEST_F(SessionLimitsTest, AKeptAliveConnectionIsClosedQuietlyWhenIdle) {
  LiveServer server;
  Client client(server.Port());
  client.Send("GET /ok HTTP/1.1\r\n" + kHost + "\r\n");
  std::this_thread::sleep_for(kIdleTime / 2);
  client.Send("GET /ok HTTP/1.1\r\n" + kHost + "\r\n");
  auto start = Clock::now();
  bool closed = false;
  std::string replies = client.ReadAll(&closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(server.Answered(), 2);
  // Two answers and nothing else: no 408 for a request never begun.
  EXPECT_EQ(replies.find("408"), std::string::npos) << replies;
  EXPECT_LT(Clock::now() - start, kIdleTime + 1s);
}

// ------------------------------------------------------------ connection cap

TEST_F(SessionLimitsTest, TheCapClosesTheLongestWaitingAndServesTheNewClient) {
  LiveServer server;
  std::vector<std::unique_ptr<Client>> slow;
  // Ten times the cap, each stalled in its header.
  for (std::size_t i = 0; i < kCap * 10; ++i) {
    slow.push_back(std::make_unique<Client>(server.Port()));
    slow.back()->Send("GET /ok HTTP/1.1\r\n" + kHost);
  }
  auto res = Http(server.Port(), "GET", "/ok");
  EXPECT_EQ(res.status, 200);
  EXPECT_LE(server.Connections(), kCap);
  // The oldest went first: the newest are the ones still open.
  std::this_thread::sleep_for(50ms);
  std::size_t closed = 0;
  for (auto& c : slow) closed += c->ClosedByServer() ? 1 : 0;
  EXPECT_GE(closed, slow.size() - kCap);
  EXPECT_TRUE(slow.front()->ClosedByServer());
  EXPECT_FALSE(slow.back()->ClosedByServer());
}

// ------------------------------------------------------- refused before body

struct EarlyCase {
  std::string name;
  std::string head;  // a header that announces a body never sent
  std::string status;
};

void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }

class RefusedBeforeBodyTest : public SessionLimitsTest, public testing::WithParamInterface<EarlyCase> {};

// The answer comes at once, without waiting for (or reading) the body.
TEST_P(RefusedBeforeBodyTest, AnswersWithoutTheBody) {
  LiveServer server;
  Client client(server.Port());
  auto start = Clock::now();
  client.Send(GetParam().head);
  std::string reply = client.ReadAll();
  EXPECT_EQ(reply.rfind("HTTP/1.1 " + GetParam().status, 0), 0u) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  // Long before the body's time would have run out.
  EXPECT_LT(Clock::now() - start, kHeaderTime);
  EXPECT_EQ(server.Answered(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedBeforeBodyTest,
    testing::Values(
        EarlyCase{"GateRefuses", "POST /refused HTTP/1.1\r\n" + kHost + "Content-Length: 50000000\r\n\r\n", "403"},
        EarlyCase{"GateRefusesChunked",
                  "POST /refused HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n1000\r\nabc", "403"},
        EarlyCase{"OverTheRoutesBound", "POST /small HTTP/1.1\r\n" + kHost + "Content-Length: 101\r\n\r\n", "413"},
        EarlyCase{"OverTheDefaultBound",
                  "POST /ok HTTP/1.1\r\n" + kHost + "Content-Length: " + std::to_string(64 * 1024 + 1) + "\r\n\r\n",
                  "413"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionLimitsTest, BodiesWithinTheBoundAreServedChunkedOnesBeyondAre413) {
  LiveServer server;
  EXPECT_EQ(Http(server.Port(), "POST", "/small", std::string(100, 'b')).status, 200);
  Client client(server.Port());
  client.Send("POST /small HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n" + "65\r\n" +
              std::string(101, 'b') + "\r\n0\r\n\r\n");
  std::string reply = client.ReadAll();
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
  EXPECT_EQ(server.Answered(), 1);
}

}  // namespace
}  // namespace corvane::testsupport
