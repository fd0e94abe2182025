// The guard over real HTTP: requests naming a foreign Host (DNS rebinding) and
// requests that other web sites make (a foreign Origin, Sec-Fetch-Site) are
// refused on every route they concern; the server goes on and nothing changes.
#include "support/server.h"
#include "support/ws_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testsupport {
namespace {
namespace net = boost::asio;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Headers = std::map<std::string, std::string>;

const std::string kForbidden = "{\"message\":\"Forbidden\"}\n";
const std::string kNoLabels = "{\"data\":{},\"message\":\"OK\"}\n";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sends `request` as it stands and returns everything the server writes back
// before it hangs up or falls silent for a second.
std::string Raw(int port, const std::string& request) {
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  net::write(socket, net::buffer(request));
  timeval tv{1, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string reply;
  char buf[4096];
  // The plain call: asio's own would wait past SO_RCVTIMEO.
  for (ssize_t n; (n = ::recv(socket.native_handle(), buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  return reply;
}

// One UDP port on loopback that counts what arrives (the UMD messages).
class UdpCounter {
 public:
  UdpCounter() : socket_(ioc_, net::ip::udp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    timeval tv{0, 300'000};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  int Port() const { return socket_.local_endpoint().port(); }
  int Received() {
    int count = 0;
    char buf[2048];
    // The plain call: asio's own would wait past SO_RCVTIMEO.
    while (::recv(socket_.native_handle(), buf, sizeof buf, 0) >= 0) ++count;
    return count;
  }

 private:
  net::io_context ioc_;
  net::ip::udp::socket socket_;
};

// A request of one of the routes, with its body.
struct Call {
  std::string method;
  std::string target;
  std::string body;
};

class GuardProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer();
    own_ = "127.0.0.1:" + std::to_string(server_.port);
  }

  // Every route that changes something, with a body that would work.
  std::vector<Call> changing() {
    std::string to = R"({"IP":"127.0.0.1","Port":)" + std::to_string(umd_.Port());
    return {
        {"POST", "/labels?key=10.0.0.2&value=Hijacked", "{}"},
        {"POST", "/tslumd/v3", to + R"(,"Address":1,"Label":"HIJACKED"})"},
        {"POST", "/tslumd/v5", to + R"(,"Displays":[{"Index":1,"Label":"HIJACKED"}]})"},
        {"GET", "/exit", ""},
    };
  }

  HttpResult Send(const Call& call, Headers headers) {
    headers.emplace("Content-Type", "application/json");
    return Http(server_.port, call.method, call.target, call.body, headers);
  }

  // The server answers (a refused GET /exit never reached the stop), holds no
  // labels and sent no UMD message.
  void ExpectUntouched() {
    auto version = Http(server_.port, "GET", "/version");
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(Http(server_.port, "GET", "/labels").body, kNoLabels);
    EXPECT_EQ(umd_.Received(), 0);
  }

  std::string log() { return readFile(server_.home->Path() + "/Corvane.DATA/log/Corvane.log"); }

  RunningServer server_;
  std::string own_;
  UdpCounter umd_;
};

TEST_F(GuardProcTest, ForeignHostIsRefusedOnEveryRoute) {
  // A page of http://rebound.example:PORT whose name now points at 127.0.0.1.
  std::string foreign = "rebound.example:" + std::to_string(server_.port);
  Headers headers{{"Host", foreign}, {"Origin", "http://" + foreign}};
  std::vector<Call> calls = changing();
  for (const char* path : {"/", "/index.html", "/version", "/labels", "/comlist", "/no/such/page"})
    calls.push_back({"GET", path, ""});
  calls.push_back({"HEAD", "/version", ""});
  calls.push_back({"OPTIONS", "/labels", ""});
  for (const auto& call : calls) {
    auto res = Send(call, headers);
    EXPECT_EQ(res.status, 403) << call.method << " " << call.target;
    if (call.method != "HEAD") {
      EXPECT_EQ(res.body, kForbidden) << call.method << " " << call.target;
    }
  }
  for (const char* target : {"/lan", "/rs422?name=/dev/null&baudRate=115200"}) {
    WsTestClient ws;
    EXPECT_FALSE(ws.Connect(server_.port, target, headers)) << target;
    EXPECT_EQ(ws.UpgradeStatus(), 403) << target;
  }
  ExpectUntouched();
  std::string text = log();
  EXPECT_NE(text.find("\tWARN\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Host\": \"" + foreign + "\""), std::string::npos) << text;
}

TEST_F(GuardProcTest, RequestWithoutHostIsRefused) {
  std::string port = std::to_string(server_.port);
  for (const char* head : {"GET /version HTTP/1.1\r\n\r\n", "GET /version HTTP/1.0\r\n\r\n",
                           "GET /exit HTTP/1.1\r\nConnection: close\r\n\r\n"}) {
    std::string reply = Raw(server_.port, head);
    EXPECT_EQ(reply.rfind("HTTP/1.", 0), 0u) << reply;
    EXPECT_NE(reply.find(" 403 Forbidden\r\n"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + kForbidden)) << reply;
  }
  // Two Host headers are no better than none.
  std::string two = Raw(server_.port, "GET /version HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                          "\r\nHost: rebound.example\r\nConnection: close\r\n\r\n");
  EXPECT_NE(two.find(" 403 Forbidden\r\n"), std::string::npos) << two;
  ExpectUntouched();
}

TEST_F(GuardProcTest, AddressesLocalhostAndThisComputersNameAreAccepted) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  std::string port = std::to_string(server_.port);
  for (const std::string& host : {own_, "127.0.0.1"s, "localhost:" + port, "LocalHost:" + port, "localhost"s,
                                  "[::1]:" + port, "10.77.0.9:" + port, std::string(name) + ":" + port}) {
    auto res = Http(server_.port, "GET", "/version", "", {{"Host", host}});
    EXPECT_EQ(res.status, 200) << host;
    // The app's own page at that address may change things.
    auto set = Http(server_.port, "POST", "/labels?key=k&value=v", "{}",
                    {{"Host", host}, {"Origin", "http://" + host}, {"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(set.status, 200) << host;
    WsTestClient ws;
    EXPECT_TRUE(ws.Connect(server_.port, "/lan", {{"Host", host}, {"Origin", "http://" + host}})) << host;
  }
  EXPECT_EQ(Http(server_.port, "GET", "/labels").body, "{\"data\":{\"k\":\"v\"},\"message\":\"OK\"}\n");
}

TEST_F(GuardProcTest, ForeignOriginIsRefusedOnTheRoutesThatChangeSomething) {
  for (const std::string& origin :
       {"http://evil.example"s, "http://localhost:" + std::to_string(server_.port + 1), "null"s}) {
    for (const auto& call : changing()) {
      auto res = Send(call, {{"Origin", origin}});
      EXPECT_EQ(res.status, 403) << origin << " " << call.method << " " << call.target;
      EXPECT_EQ(res.body, kForbidden);
    }
    for (const char* target : {"/lan", "/rs422?name=/dev/null&baudRate=115200"}) {
      WsTestClient ws;
      EXPECT_FALSE(ws.Connect(server_.port, target, {{"Origin", origin}})) << origin << " " << target;
      EXPECT_EQ(ws.UpgradeStatus(), 403) << origin << " " << target;
    }
  }
  ExpectUntouched();
  EXPECT_NE(log().find("\"Origin\": \"http://evil.example\""), std::string::npos) << log();
}

TEST_F(GuardProcTest, CrossSiteFetchIsRefusedOnTheRoutesThatChangeSomething) {
  // What an image tag or a form of another site (or another port: same-site) sends: no Origin on a GET.
  for (const char* site : {"cross-site", "same-site"}) {
    for (const auto& call : changing()) {
      auto res = Send(call, {{"Sec-Fetch-Site", site}});
      EXPECT_EQ(res.status, 403) << site << " " << call.method << " " << call.target;
      EXPECT_EQ(res.body, kForbidden);
    }
    WsTestClient ws;
    EXPECT_FALSE(ws.Connect(server_.port, "/lan", {{"Sec-Fetch-Site", site}})) << site;
    EXPECT_EQ(ws.UpgradeStatus(), 403) << site;
  }
  ExpectUntouched();
}

TEST_F(GuardProcTest, ReadingRoutesStayOpenToAnyPage) {
  Headers foreign{{"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "cross-site"}};
  for (const char* path : {"/", "/version", "/labels", "/comlist"}) {
    EXPECT_EQ(Http(server_.port, "GET", path, "", foreign).status, 200) << path;
  }
  ExpectUntouched();
}

TEST_F(GuardProcTest, OwnPageAndToolsStillChangeThings) {
  std::string origin = "http://" + own_;
  auto set = Send(changing()[0], {{"Origin", origin}, {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.body, "{\"message\":\"OK\"}\n");
  EXPECT_EQ(Send(changing()[1], {{"Origin", origin}}).status, 200);
  EXPECT_EQ(Send(changing()[2], {}).status, 200);  // no headers at all: curl, scripts
  EXPECT_EQ(umd_.Received(), 2);
  EXPECT_EQ(Http(server_.port, "GET", "/labels").body, "{\"data\":{\"10.0.0.2\":\"Hijacked\"},\"message\":\"OK\"}\n");
  WsTestClient ws;
  EXPECT_TRUE(ws.Connect(server_.port, "/lan", {{"Origin", origin}, {"Sec-Fetch-Site", "same-origin"}}));
  // A browser's exit without proof of our page is refused, even one that
  // says it was typed: a link opened elsewhere that redirects here says so too.
  EXPECT_EQ(Http(server_.port, "GET", "/exit", "", {{"Sec-Fetch-Site", "none"}}).status, 403);
  // The app's own exit stops it.
  auto res = Http(server_.port, "GET", "/exit", "", {{"Sec-Fetch-Site", "same-origin"}, {"X-Corvane-Request", "1"}});
  if (res.ok) {
    EXPECT_EQ(res.body, "{\"message\":\"OK\"}\n");
  }
  EXPECT_EQ(server_.process->Wait(5s), 0);
}

TEST(DevGuardProcTest, DevelopmentServerAndAnyOriginWorkButTheHostCheckHolds) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer("corvane-dev");
  // The app's development server on localhost:5173, as a page and as a proxy.
  Headers devServer{{"Origin", "http://localhost:5173"}, {"Sec-Fetch-Site", "same-site"}};
  auto set = Http(server.port, "POST", "/labels?key=a&value=b", "{}", devServer);
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.headers["access-control-allow-origin"], "*");
  auto proxied = Http(server.port, "GET", "/version", "", {{"Host", "localhost:5173"}});
  EXPECT_EQ(proxied.status, 200);
  WsTestClient fromDevServer;
  EXPECT_TRUE(fromDevServer.Connect(server.port, "/lan", devServer));
  WsTestClient anyOrigin;
  EXPECT_TRUE(anyOrigin.Connect(server.port, "/lan", {{"Origin", "http://elsewhere.test"}}));
  // A preflight of the development server is answered by the CORS middleware.
  auto preflight = Http(server.port, "OPTIONS", "/labels", "",
                        {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.status, 204);

  // A rebound name is refused here too, and so is an image tag of another site.
  std::string foreign = "rebound.example:" + std::to_string(server.port);
  EXPECT_EQ(Http(server.port, "GET", "/version", "", {{"Host", foreign}}).status, 403);
  EXPECT_EQ(Http(server.port, "OPTIONS", "/labels", "",
                 {{"Host", foreign}, {"Origin", "http://" + foreign}, {"Access-Control-Request-Method", "POST"}})
                .status,
            403);
  WsTestClient rebound;
  EXPECT_FALSE(rebound.Connect(server.port, "/lan", {{"Host", foreign}, {"Origin", "http://" + foreign}}));
  EXPECT_EQ(rebound.UpgradeStatus(), 403);
  EXPECT_EQ(Http(server.port, "GET", "/exit", "", {{"Sec-Fetch-Site", "cross-site"}}).status, 403);
  EXPECT_EQ(Http(server.port, "GET", "/version").status, 200);
  // The development build logs to the console.
  EXPECT_TRUE(server.process->WaitForOutput(foreign, 2s)) << server.process->Stdout();
}

}  // namespace
}  // namespace corvane::testsupport
