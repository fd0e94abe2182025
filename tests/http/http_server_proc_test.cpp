// The real server over real HTTP: static app, errors, system routes.
#include "support/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <vector>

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

// The bytes `tool` (gzip or brotli) gives back from `packed`; empty when the
// tool refuses them.
std::string unpack(const std::string& tool, const std::string& packed) {
  TempDir dir;
  std::string file = dir.Path() + "/body";
  std::ofstream(file, std::ios::binary) << packed;
  std::string out;
  FILE* pipe = ::popen((tool + " -dc < " + file + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  return ::pclose(pipe) == 0 ? out : std::string{};
}

bool haveTool(const std::string& tool) { return std::system((tool + " --version >/dev/null 2>&1").c_str()) == 0; }

// The start page and every file it names.
std::vector<std::string> startFiles(int port) {
  std::vector<std::string> files{"/index.html"};
  std::string page = Http(port, "GET", "/").body;
  for (std::size_t pos = 0; (pos = page.find("/assets/", pos)) != std::string::npos;) {
    auto end = page.find('"', pos);
    files.push_back(page.substr(pos, end - pos));
    pos = end;
  }
  return files;
}

TEST_F(HttpServerProcTest, CompressedVariantsUnpackToTheFileItself) {
  std::vector<std::pair<std::string, std::string>> codings{{"gzip", "gzip"}};
  if (haveTool("brotli")) codings.emplace_back("br", "brotli");
  int compressed = 0;
  for (const auto& file : startFiles(server_.port)) {
    auto plain = Http(server_.port, "GET", file);
    ASSERT_EQ(plain.status, 200) << file;
    EXPECT_EQ(plain.headers.count("content-encoding"), 0u) << file;
    for (const auto& [coding, tool] : codings) {
      auto packed = Http(server_.port, "GET", file, "", {{"Accept-Encoding", coding}});
      ASSERT_EQ(packed.status, 200) << file;
      if (packed.headers["content-encoding"] != coding) continue;  // too small to be worth a variant
      ++compressed;
      EXPECT_EQ(packed.headers["vary"], "Accept-Encoding") << file;
      EXPECT_EQ(plain.headers["vary"], "Accept-Encoding") << file;
      EXPECT_LT(packed.body.size(), plain.body.size()) << file;
      EXPECT_EQ(unpack(tool, packed.body), plain.body) << file << " " << coding;
    }
    // A refused coding is never sent.
    auto refused = Http(server_.port, "GET", file, "", {{"Accept-Encoding", "gzip;q=0, br;q=0"}});
    EXPECT_EQ(refused.headers.count("content-encoding"), 0u) << file;
    EXPECT_EQ(refused.body, plain.body) << file;
  }
  // The built app's scripts are large enough to be compressed.
  EXPECT_GT(compressed, 1);
}

TEST_F(HttpServerProcTest, StartPageAnswers304ToItsOwnEtag) {
  for (std::string coding : {"", "gzip"}) {
    std::map<std::string, std::string> accept;
    if (!coding.empty()) accept["Accept-Encoding"] = coding;
    auto first = Http(server_.port, "GET", "/", "", accept);
    std::string etag = first.headers["etag"];
    ASSERT_FALSE(etag.empty()) << coding;
    EXPECT_EQ(first.headers["cache-control"], "no-cache");
    auto again = accept;
    again["If-None-Match"] = etag;
    auto cached = Http(server_.port, "GET", "/", "", again);
    EXPECT_EQ(cached.status, 304) << coding;
    EXPECT_EQ(cached.body, "");
    EXPECT_EQ(cached.headers["etag"], etag);
    again["If-None-Match"] = "\"0000000000000000\"";
    auto changed = Http(server_.port, "GET", "/", "", again);
    EXPECT_EQ(changed.status, 200) << coding;
    EXPECT_EQ(changed.body, first.body) << coding;
  }
  // The two representations are told apart.
  EXPECT_NE(Http(server_.port, "GET", "/").headers["etag"],
            Http(server_.port, "GET", "/", "", {{"Accept-Encoding", "gzip"}}).headers["etag"]);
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
  const std::string last = ServerLineEnd() + "Corvane stopped" + ServerLineEnd();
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
