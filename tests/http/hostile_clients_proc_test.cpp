// The real server against what a hostile page or client can send: a stop
// asked for by a browser that our page did not send, the unspecified
// addresses as host, bodies of refused requests, a thousand stalled clients,
// a label save with no descriptor left, and floods of refusals for the log.
#include "support/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
using Headers = std::map<std::string, std::string>;
using tcp = net::ip::tcp;

const std::string kChrome =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Safari/537.36";

std::string fileContents(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Resident memory of process `pid`, in kB.
long residentKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::size_t openDescriptors(int pid) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

std::unique_ptr<tcp::socket> connectTo(net::io_context& ioc, int port) {
  auto s = std::make_unique<tcp::socket>(ioc);
  s->connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  timeval tv{2, 0};
  ::setsockopt(s->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s->native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return s;
}

class HostileClientsTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer();
  }
  std::string log() { return fileContents(server_.home->Path() + "/Corvane.DATA/log/Corvane.log"); }

  RunningServer server_;
};

// ---------------------------------------------------------------- GET /exit

struct ExitCase {
  std::string name;
  Headers headers;
  std::string host;  // empty: 127.0.0.1:port
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class RefusedExitTest : public HostileClientsTest, public testing::WithParamInterface<ExitCase> {};

// What a page of any site can make a browser send, and names that reach the
// server without naming it: refused, and Corvane runs on.
TEST_P(RefusedExitTest, IsRefusedAndCorvaneRuns) {
  Headers headers = GetParam().headers;
  for (auto& [name, value] : headers) {
    if (auto at = value.find("{port}"); at != std::string::npos) value.replace(at, 6, std::to_string(server_.port));
  }
  if (!GetParam().host.empty()) headers["Host"] = GetParam().host + ":" + std::to_string(server_.port);
  auto res = Http(server_.port, "GET", "/exit", "", headers);
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body, "{\"message\":\"Forbidden\"}\n");
  EXPECT_FALSE(server_.process->Wait(300ms).has_value()) << "Corvane stopped";
  EXPECT_EQ(Http(server_.port, "GET", "/version").status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedExitTest,
    testing::Values(
        // Navigation, redirect, frame or image to a LAN address: no Origin, no Sec-Fetch-*.
        ExitCase{"BrowserWithoutOriginOrFetchHeaders", {{"User-Agent", kChrome}}, ""},
        ExitCase{"FrameOfAnotherPage",
                 {{"User-Agent", kChrome}, {"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Mode", "navigate"}}, ""},
        // What Chromium sends after a 302 from a link opened outside the browser.
        ExitCase{"TypedOrRedirectedFromOutside", {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "none"}}, ""},
        ExitCase{"SameOriginFetchWithoutTheAppHeader", {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "same-origin"}}, ""},
        ExitCase{"HttpsOriginOfTheSameHost",
                 {{"User-Agent", kChrome}, {"X-Corvane-Request", "1"}, {"Origin", "https://127.0.0.1:{port}"}}, ""},
        ExitCase{"UnspecifiedAddress", {}, "0.0.0.0"},
        ExitCase{"UnspecifiedAddressFromABrowser", {{"User-Agent", kChrome}, {"X-Corvane-Request", "1"}}, "0.0.0.0"},
        ExitCase{"UnspecifiedIpv6Address", {}, "[::]"}),
    [](const auto& info) { return info.param.name; });

struct AllowedExitCase {
  std::string name;
  Headers headers;
};

void PrintTo(const AllowedExitCase& c, std::ostream* os) { *os << c.name; }

class AllowedExitTest : public HostileClientsTest, public testing::WithParamInterface<AllowedExitCase> {};

// Our own page (its header, or its Origin) and plain scripts still stop it.
TEST_P(AllowedExitTest, StopsCorvane) {
  auto res = Http(server_.port, "GET", "/exit", "", GetParam().headers);
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(server_.process->Wait(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AllowedExitTest,
    testing::Values(AllowedExitCase{"Curl", {{"User-Agent", "curl/7.88.1"}, {"Accept", "*/*"}}},
                    AllowedExitCase{"OwnPage",
                                    {{"User-Agent", kChrome},
                                     {"Sec-Fetch-Site", "same-origin"},
                                     {"X-Corvane-Request", "1"}}},
                    AllowedExitCase{"OwnPageFromAnotherComputer", {{"User-Agent", kChrome}, {"X-Corvane-Request", "1"}}}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------ before the body

// Refused requests that announce (and send) large bodies: each is answered
// from its header, and the server's memory does not hold their bodies.
TEST_F(HostileClientsTest, RefusedRequestsAreAnsweredBeforeTheirBodiesAndMemoryStaysFlat) {
  long before = residentKb(server_.process->Pid());
  ASSERT_GT(before, 0);
  net::io_context ioc;
  const std::string chunk(1 << 20, 'x');
  std::vector<std::string> heads = {
      // A foreign name, a page of another site, a body over the route's bound.
      "POST /labels HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 50000000\r\n\r\n",
      "POST /tslumd/v3 HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\nContent-Length: 50000000\r\n\r\n",
      "POST /tslumd/v5 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 50000000\r\n\r\n",
  };
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<tcp::socket>> held;
    for (const auto& head : heads) {
      auto s = connectTo(ioc, server_.port);
      int fd = s->native_handle();
      ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
      // As much body as the server takes, for at most two seconds each (the
      // plain calls: asio's own would wait past SO_SNDTIMEO and SO_RCVTIMEO).
      for (int i = 0; i < 8 && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; ++i) {
      }
      char buf[512];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      std::string reply(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      EXPECT_TRUE(reply.rfind("HTTP/1.1 403", 0) == 0 || reply.rfind("HTTP/1.1 413", 0) == 0) << reply;
      held.push_back(std::move(s));
    }
  }
  long after = residentKb(server_.process->Pid());
  // Bodies held would be 12 x 8 MB and more.
  EXPECT_LT(after - before, 16 * 1024) << before << " kB before, " << after << " kB after";
  EXPECT_EQ(Http(server_.port, "GET", "/labels").body, "{\"data\":{},\"message\":\"OK\"}\n");
}

// ------------------------------------------------------- many slow clients

// A thousand clients that each send part of a header and stall: the server
// holds no more than its cap, and a new client is answered.
TEST_F(HostileClientsTest, AThousandStalledClientsDoNotLockOthersOut) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 1200) GTEST_SKIP() << "this test needs 1,200 descriptors";
  net::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> slow;
  for (int i = 0; i < 1000; ++i) {
    auto s = connectTo(ioc, server_.port);
    boost::system::error_code ec;
    net::write(*s, net::buffer("GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Stall: "), ec);
    slow.push_back(std::move(s));
  }
  auto res = Http(server_.port, "GET", "/version");
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.status, 200);
  EXPECT_LT(openDescriptors(server_.process->Pid()), 600u);
  // And its own page's saves still reach the disk.
  auto label = Http(server_.port, "POST", "/labels?key=10.0.0.2&value=Studio");
  EXPECT_EQ(label.status, 200);
  EXPECT_EQ(fileContents(server_.home->Path() + "/Corvane.DATA/storage/labels.json"),
            R"({"labels":{"10.0.0.2":"Studio"}})");
}

// ------------------------------------------------------------------ the log

// A client sending refused requests without end, each with a long target
// full of control characters, gets a bounded share of the log.
TEST_F(HostileClientsTest, RefusalsAreFoldedAndQuotedShortAndEscaped) {
  // Bytes a browser sends as they are: C1 controls (as UTF-8 and bare), which
  // some consoles obey as escape sequences.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Http(server_.port, "GET", "/version", "", {{"Host", "evil.example\xc2\x9b" "31m\x9b" "2J"}}).status, 403);
  }
  std::string target = "/exit?" + std::string(60'000, 'a');
  for (int i = 0; i < 300; ++i) {
    auto res = Http(server_.port, "GET", target, "", {{"User-Agent", kChrome}});
    ASSERT_EQ(res.status, 403) << i;
  }
  std::string text = log();
  std::size_t lines = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("refused") == std::string::npos) continue;
    ++lines;
    EXPECT_LT(line.size(), 2000u);
    EXPECT_NE(line.find("\"Source\": \"127.0.0.1\""), std::string::npos) << line;
    for (unsigned char c : line) {
      EXPECT_TRUE(c == '\t' || c >= 0x20) << "control character in " << line;
      if (c < 0x20 && c != '\t') break;
    }
    EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos) << line;
  }
  // A burst of 30, then nothing more within the minute.
  EXPECT_EQ(lines, 30u) << text.substr(0, 4000);
  EXPECT_LT(text.size(), 30u * 1000);
  EXPECT_NE(text.find("\"Host\": \"evil.example\\u009b31m\\u009b2J\""), std::string::npos) << text.substr(0, 2000);
}

// ------------------------------------------------- saves without descriptors

// With every descriptor taken, a label save cannot write its file: the answer
// says so (500) and the file is as it was.
TEST(LabelSaveWithoutDescriptorsTest, Is500AndTheFileIsUnchanged) {
  CORVANE_REQUIRE_ISOLATION();
  std::string prlimit = PrlimitTool();
  if (prlimit.empty()) GTEST_SKIP() << "no prlimit";
  constexpr int kLimit = 40;
  TempDir home;
  int port = FreeTcpPort();
  ChildProcess server(prlimit, {"--nofile=" + std::to_string(kLimit) + ":" + std::to_string(kLimit), "--",
                                BinaryPath("corvane"), "-port", std::to_string(port)},
                      {{"HOME", home.Path()}});
  ASSERT_TRUE(server.WaitForOutput("->  http://localhost:" + std::to_string(port), 10s)) << server.Stderr();
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = Http(port, "POST", "/labels?key=a&value=1").status == 200;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up);
  const std::string file = home.Path() + "/Corvane.DATA/storage/labels.json";
  ASSERT_EQ(fileContents(file), R"({"labels":{"a":"1"}})");

  // Our connection first, then idle ones until the server has no descriptor left.
  net::io_context ioc;
  auto mine = connectTo(ioc, port);
  std::vector<std::unique_ptr<tcp::socket>> held;
  for (int i = 0; i < kLimit + 10; ++i) held.push_back(connectTo(ioc, port));
  for (int i = 0; i < 100 && openDescriptors(server.Pid()) < static_cast<std::size_t>(kLimit); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_GE(openDescriptors(server.Pid()), static_cast<std::size_t>(kLimit));

  std::string request = "POST /labels?key=b&value=2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  net::write(*mine, net::buffer(request));
  char buf[1024];
  ssize_t n = ::recv(mine->native_handle(), buf, sizeof buf, 0);
  std::string reply(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(reply.rfind("HTTP/1.1 500", 0), 0u) << reply;
  EXPECT_NE(reply.find("Too many open files"), std::string::npos) << reply;
  EXPECT_EQ(fileContents(file), R"({"labels":{"a":"1"}})");
  held.clear();
}

}  // namespace
}  // namespace corvane::testsupport
