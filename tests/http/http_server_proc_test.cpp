// The real server over real HTTP: static app, errors, system routes.
#include "support/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <csignal>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

class HttpServerProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer();
  }
  RunningServer server_;
};

TEST_F(HttpServerProcTest, ServesTheStartPageAtRootAndByName) {
  auto root = Http(server_.port, "GET", "/");
  ASSERT_TRUE(root.ok);
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(root.body.find("<title>Corvane</title>"), std::string::npos);
  EXPECT_NE(root.body.find("id=\"app\""), std::string::npos);
  auto named = Http(server_.port, "GET", "/index.html");
  EXPECT_EQ(named.body, root.body);
  // Every asset the start page names is served from the binary.
  for (std::size_t pos = 0; (pos = root.body.find("/assets/", pos)) != std::string::npos;) {
    auto end = root.body.find('"', pos);
    std::string asset = root.body.substr(pos, end - pos);
    EXPECT_EQ(Http(server_.port, "GET", asset).status, 200) << asset;
    pos = end;
  }
}

TEST_F(HttpServerProcTest, ErrorBodies) {
  auto missing = Http(server_.port, "GET", "/no/such/page");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"message\":\"Not Found\"}\n");
  EXPECT_EQ(Http(server_.port, "GET", "/swagger/index.html").status, 404);
  auto wrong = Http(server_.port, "POST", "/version");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "{\"message\":\"Method Not Allowed\"}\n");
  auto odd = Http(server_.port, "BREW", "/version");
  EXPECT_EQ(odd.status, 405);
  EXPECT_EQ(Http(server_.port, "GET", "/%zz").status, 400);
  EXPECT_EQ(Http(server_.port, "GET", "/..%2f..%2f..%2fetc%2fpasswd").status, 404);
  // The server is still serving after all of that.
  EXPECT_EQ(Http(server_.port, "GET", "/version").status, 200);
}

TEST_F(HttpServerProcTest, DeclaredOverLongBodyIs413) {
  // Only the header claims 60 MB; the server must not wait for it.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server_.port)});
  std::string head = "POST /labels HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 60000000\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(head));
  timeval tv{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[512];
  boost::system::error_code ec;
  std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
  std::string reply(buf, n);
  EXPECT_NE(reply.find("413"), std::string::npos) << reply;
  EXPECT_NE(reply.find("{\"message\":\"Request Entity Too Large\"}"), std::string::npos) << reply;
}

TEST_F(HttpServerProcTest, StreamedOverLongBodyIs413) {
  std::string big(50'000'001, 'x');
  auto res = Http(server_.port, "POST", "/labels?key=a&value=b", big);
  // The server may hang up before reading all of it; if a reply came, it is 413.
  if (res.ok) {
    EXPECT_EQ(res.status, 413);
    EXPECT_EQ(res.body, "{\"message\":\"Request Entity Too Large\"}\n");
  }
  auto labels = Http(server_.port, "GET", "/labels");
  EXPECT_EQ(labels.body, "{\"data\":{},\"message\":\"OK\"}\n");
}

TEST_F(HttpServerProcTest, VersionPrettyAndNoCorsInProduct) {
  auto v = Http(server_.port, "GET", "/version?pretty", "", {{"Origin", "http://elsewhere.test"}});
  EXPECT_EQ(v.status, 200);
  EXPECT_EQ(v.body, "{\n  \"data\": \"1.0.15\",\n  \"message\": \"OK\"\n}\n");
  EXPECT_EQ(v.headers.count("access-control-allow-origin"), 0u);
}

// Every way of stopping ends with status 0, and the console's last line says
// that Corvane has stopped.
struct StopCase {
  const char* name;
  void (*stop)(RunningServer&);
};

class StopProcTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopProcTest, EndsWithStatusZeroAndSaysSo) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer();
  EXPECT_EQ(server.process->Stdout().find("Corvane stopped"), std::string::npos) << "not while running";
  GetParam().stop(server);
  EXPECT_EQ(server.process->Wait(5s), 0);
  const std::string out = server.process->Stdout();
  const std::string last = "\nCorvane stopped\n";
  ASSERT_GE(out.size(), last.size()) << out;
  EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
  EXPECT_EQ(out.find("Corvane stopped"), out.rfind("Corvane stopped")) << "once: " << out;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopProcTest,
    testing::Values(StopCase{"GetExit",
                             [](RunningServer& server) {
                               auto res = Http(server.port, "GET", "/exit");
                               if (res.ok) {
                                 EXPECT_EQ(res.body, "{\"message\":\"OK\"}\n");
                               }
                             }},
                    StopCase{"Sigterm", [](RunningServer& server) { server.process->Signal(SIGTERM); }},
                    StopCase{"Sigint", [](RunningServer& server) { server.process->Signal(SIGINT); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevServerProcTest, CorsHeaderAndWorkdirLine) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer("corvane-dev");
  auto v = Http(server.port, "GET", "/version", "", {{"Origin", "http://elsewhere.test"}});
  EXPECT_EQ(v.headers["access-control-allow-origin"], "*");
  auto out = server.process->Stdout();
  EXPECT_EQ(out.rfind("-> workdir " + server.home->Path() + "/Corvane.DATA\n", 0), 0u) << out;
}

TEST(PortTakenProcTest, EndsWithStatusOne) {
  CORVANE_REQUIRE_ISOLATION();
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor holder(ioc, {boost::asio::ip::tcp::v4(), 0});
  int port = holder.local_endpoint().port();
  TempDir home;
  ChildProcess p(BinaryPath("corvane"), {"-port", std::to_string(port)}, {{"HOME", home.Path()}});
  EXPECT_EQ(p.Wait(10s), 1);
  EXPECT_NE(p.Stdout().find("->  http://localhost:" + std::to_string(port)), std::string::npos);
  EXPECT_NE(p.Stdout().find("listen tcp :" + std::to_string(port) + ": "), std::string::npos) << p.Stdout();
  EXPECT_NE(p.Stdout().find("already in use"), std::string::npos) << p.Stdout();
}

}  // namespace
}  // namespace corvane::testsupport
