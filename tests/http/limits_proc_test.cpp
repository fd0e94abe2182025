// The real server at its limits: large request headers, no file descriptors
// left, and a stop while a page is connected.
#include "support/server.h"
#include "support/ws_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace corvane::testsupport {
namespace {
namespace net = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------ header limits

class HeaderLimitProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer();
  }
  RunningServer server_;
};

// A browser that holds many cookies for localhost sends tens of kilobytes of
// headers with every request.
TEST_F(HeaderLimitProcTest, HeadersUpTo64KiBAreServed) {
  for (std::size_t size : {9'000u, 30'000u, 60'000u}) {
    auto res = Http(server_.port, "GET", "/version", "", {{"Cookie", "a=" + std::string(size, 'x')}});
    ASSERT_TRUE(res.ok) << size;
    EXPECT_EQ(res.status, 200) << size;
    EXPECT_EQ(res.body, "{\"data\":\"1.0.15\",\"message\":\"OK\"}\n") << size;
  }
  // Many header lines add up the same way.
  std::map<std::string, std::string> many;
  for (int i = 0; i < 200; ++i) many["X-Cookie-" + std::to_string(i)] = std::string(250, 'c');
  auto res = Http(server_.port, "GET", "/", "", many);
  EXPECT_EQ(res.status, 200);
}

TEST_F(HeaderLimitProcTest, HeadersBeyond64KiBAre431) {
  // 70 kB in lines of 250 bytes (our client takes at most 64 kB per line).
  std::map<std::string, std::string> many;
  for (int i = 0; i < 280; ++i) many["X-Cookie-" + std::to_string(i)] = std::string(250, 'c');
  auto res = Http(server_.port, "GET", "/version", "", many);
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.status, 431);
  EXPECT_EQ(res.body, "{\"message\":\"Request Header Fields Too Large\"}\n");
  EXPECT_EQ(res.headers["content-type"], "application/json");
  // The server goes on.
  EXPECT_EQ(Http(server_.port, "GET", "/version").status, 200);
}

TEST_F(HeaderLimitProcTest, AWebSocketUpgradeWithLargeCookiesIsAccepted) {
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server_.port, "/lan", {{"Cookie", "a=" + std::string(40'000, 'x')}}))
      << page.UpgradeStatus();
}

// ------------------------------------------------------ out of descriptors

// CPU time (user + system) of process `pid` so far.
std::chrono::milliseconds cpuTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  long ticks = std::stol(fields.at(11)) + std::stol(fields.at(12));
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

std::size_t countOpenDescriptors(int pid) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Descriptors run out while connections keep coming: the server neither
// spins on accept nor gives up, and serves again once descriptors are free.
TEST(OutOfDescriptorsProcTest, TheServerWaitsWithoutSpinningAndServesAgain) {
  CORVANE_REQUIRE_ISOLATION();
  std::string prlimit = PrlimitTool();
  if (prlimit.empty()) GTEST_SKIP() << "no prlimit";
  constexpr int kLimit = 48;
  TempDir home;
  int port = FreeTcpPort();
  // prlimit sets the limit and then runs the server in its own place.
  ChildProcess server(prlimit, {"--nofile=" + std::to_string(kLimit) + ":" + std::to_string(kLimit), "--",
                                BinaryPath("corvane-dev"), "-port", std::to_string(port)},
                      {{"HOME", home.Path()}});
  ASSERT_TRUE(server.WaitForOutput("->  http://localhost:" + std::to_string(port), 10s)) << server.Stderr();
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = Http(port, "GET", "/version").ok;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up);

  // More connections than the server has descriptors: the later ones wait in
  // the listen queue.
  net::io_context ioc;
  std::vector<std::unique_ptr<net::ip::tcp::socket>> held;
  for (int i = 0; i < kLimit + 20; ++i) {
    auto s = std::make_unique<net::ip::tcp::socket>(ioc);
    s->connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    held.push_back(std::move(s));
  }
  // Until the server has taken all it can.
  for (int i = 0; i < 100 && countOpenDescriptors(server.Pid()) < static_cast<std::size_t>(kLimit); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(countOpenDescriptors(server.Pid()), static_cast<std::size_t>(kLimit));

  // Waiting costs the server next to no CPU time; a spinning accept loop
  // takes all of it. (A CPU share, not a speed: half the window is far from
  // both.)
  auto before = cpuTime(server.Pid());
  auto start = Clock::now();
  std::this_thread::sleep_for(1s);
  auto window = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  auto used = cpuTime(server.Pid()) - before;
  EXPECT_LT(used, window / 2) << "the accept loop spins: " << used.count() << " ms of CPU in " << window.count() << " ms";

  // One warning for the whole episode, not one per try.
  std::string out = server.Stdout();
  std::size_t warnings = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WARN") != std::string::npos && line.find("accept: ") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << out;

  // Descriptors free again: the server serves within its longest pause.
  held.clear();
  HttpResult res;
  for (int i = 0; i < 200 && !res.ok; ++i) {
    res = Http(port, "GET", "/version");
    if (!res.ok) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(res.ok) << server.Stdout();
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(server.Stdout().find("accept: serving again"), std::string::npos) << server.Stdout();
}

// ------------------------------------------------------------------ stop

// GET /exit while a page holds a WebSocket: the page's link is closed at
// once, the listener refuses new connections from the moment of the stop,
// and the process ends promptly (no waiting for the page).
TEST(StopProcTest, AStopWithAPageConnectedIsPromptAndAcceptsNothingMore) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer("corvane-dev");
  WsTestClient lan;
  ASSERT_TRUE(lan.Connect(server.port, "/lan"));

  auto res = Http(server.port, "GET", "/exit");
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.body, "{\"message\":\"OK\"}\n");
  // Right after the answer to the stop: no new connection is served.
  auto late = Http(server.port, "GET", "/version");
  EXPECT_FALSE(late.ok) << "served after the stop: " << late.status;

  EXPECT_FALSE(lan.Read(500ms).has_value());
  EXPECT_TRUE(lan.Ended());
  EXPECT_EQ(server.process->Wait(5s), 0);
  std::string out = server.process->Stdout();
  EXPECT_NE(out.find("Server stop"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane::testsupport
