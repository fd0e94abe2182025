// The real server's /lan link against simulated devices on loopback
// addresses, through a real WebSocket.
#include "support/server.h"
#include "support/ws_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <regex>
#include <thread>

namespace corvane::testsupport {
namespace {
namespace net = boost::asio;
using net::ip::udp;
using namespace std::chrono_literals;

// Tests that expect silence watch for this long and require that nothing arrives; a shorter watch
// could end before a late reply shows up.
constexpr auto kQuiet = 600ms;  // how long "nothing arrives" is watched

// Starts the device simulator bound to one loopback address with the given device code and id,
// then waits up to 5 s for its "ready" event so no test sends before the simulator listens; on
// timeout the failure shows its stderr, but the process is still returned.
std::unique_ptr<ChildProcess> startSimulator(const std::string& address, int code, int id) {
  auto sim = std::make_unique<ChildProcess>(
      BinaryPath("corvane-devsim"),
      std::vector<std::string>{"--bind", address, "--code", std::to_string(code), "--id", std::to_string(id),
                               "--screens", "1,2", "--verbose"});
  EXPECT_TRUE(sim->WaitForOutput("\"event\":\"ready\"", 5s)) << sim->Stderr();
  return sim;
}

// Counts each "recv" event the simulator has printed so far; stepping pos past each hit keeps one
// match from being counted twice, and 0 means no datagram reached the device.
int countRecv(ChildProcess& sim) {
  std::string out = sim.Stdout();
  int n = 0;
  for (std::size_t pos = 0; (pos = out.find("\"event\":\"recv\"", pos)) != std::string::npos; ++pos) ++n;
  return n;
}

// Returns the last non-empty line without its newline: trailing newlines are stripped first, then
// everything after the last remaining newline is kept, or the whole text when there is none. For
// "a\nb\n\n" the result is "b".
std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

class LanProcTest : public testing::Test {
 protected:
  // Each test gets its own server, started from binary() so a derived fixture can swap the
  // executable, and a page already connected on /lan; a failed upgrade stops the test and shows
  // the HTTP status.
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer(binary());
    ASSERT_TRUE(page_.Connect(server_.port, "/lan")) << page_.UpgradeStatus();
  }
  virtual std::string binary() const { return "corvane"; }

  // The next message the page gets; it must be binary.
  std::string reply(std::chrono::milliseconds timeout = 3s) {
    // Returns an empty string when nothing arrives in time, so a following EXPECT_EQ fails instead
    // of the test hanging; a text frame is reported, but its content is still returned.
    auto m = page_.Read(timeout);
    if (!m) return {};
    EXPECT_TRUE(m->binary) << m->text;
    return m->text;
  }

  RunningServer server_;
  WsTestClient page_;
};

// The simulator answers by itself. The later fpga_id request carries no deviceCode, yet its reply
// shows deviceCode 2, so that value can only come from the simulator, which was started with code
// 2.
TEST_F(LanProcTest, ReadRoundTrip) {
  auto sim = startSimulator("127.0.0.2", 2, 1);
  ASSERT_TRUE(page_.Send(R"({"cmd":"read","deviceId":1,"screenId":1,"deviceCode":2,"ip":"127.0.0.2"})"));
  ASSERT_TRUE(sim->WaitForOutput("\"event\":\"recv\"", 3s));
  // LAN type bytes 20 01 FF, no data, sent from the shared socket's port.
  EXPECT_EQ(lastLine(sim->Stdout()),
            R"({"event":"recv","cmd":254,"id":1,"screen":1,"code":255,"data":[],"from":"127.0.0.1:19522"})");
  std::string read = reply();
  // The read data comes from the simulator, so only its shape is checked: one or more
  // comma-separated unsigned integers, with every other member exact.
  EXPECT_TRUE(std::regex_match(
      read, std::regex(R"(\{"code":200,"message":"OK","cmd":"read","deviceId":1,"screenId":1,"deviceCode":2,)"
                       R"("ip":"127\.0\.0\.2","data":\[\d+(,\d+)*\]\})")))
      << read;

  ASSERT_TRUE(page_.Send(R"({"cmd":"fpga_id","deviceId":1,"screenId":2,"ip":"127.0.0.2"})"));
  EXPECT_EQ(reply(),
            R"({"code":200,"message":"OK","cmd":"fpga_id","deviceId":1,"screenId":2,"deviceCode":2,"ip":"127.0.0.2","data":[19,144,2,1]})");
}

// A device played by the test itself: the exact datagram, and replies made by hand.
TEST_F(LanProcTest, ExactFrameOutAndEveryGoodFrameBack) {
  net::io_context ioc;
  // The test binds the device address itself on 19523, the port the server sends to, so it
  // receives the server's datagram byte for byte.
  udp::socket device(ioc, udp::endpoint(net::ip::make_address("127.0.0.4"), 19523));
  // A 3 s receive timeout makes receive_from fail with an error instead of blocking forever when
  // no datagram comes.
  timeval tv{3, 0};
  ::setsockopt(device.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  ASSERT_TRUE(page_.Send(R"({"cmd":"picture","deviceId":3,"screenId":2,"deviceCode":135,"ip":"127.0.0.4","data":[3,4,256,-1]})"));
  std::array<std::uint8_t, 64> buf{};
  udp::endpoint from;
  boost::system::error_code ec;
  std::size_t n = device.receive_from(net::buffer(buf), from, 0, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(from.port(), 19522);
  std::vector<std::uint8_t> frame(buf.begin(), buf.begin() + n);
  // 5A, length 15, 20 screen FF 00, id 3, command 1, data 03 04 00 FF, sum, DD
  std::vector<std::uint8_t> expected{0x5A, 0x0F, 0x00, 0x20, 0x02, 0xFF, 0x00, 0x03, 0x01, 0x03, 0x04, 0x00, 0xFF};
  // The checksum byte is the low 8 bits of the sum of every byte before it, 0x5A and the length
  // included. The data [3,4,256,-1] goes out as 03 04 00 FF, each value cut to its low byte.
  unsigned sum = 0;
  for (auto b : expected) sum += b;
  expected.push_back(static_cast<std::uint8_t>(sum));
  expected.push_back(0xDD);
  EXPECT_EQ(frame, expected);

  // One datagram, three frames: "picture" with data, a code that has no name
  // (dropped), and a "read" without data (empty list).
  auto replyFrame = [](std::uint8_t command, std::vector<std::uint8_t> data) {
    // A reply frame has ten leading bytes (a 0x00 result byte follows the command), then the data,
    // checksum and 0xDD, so its length byte is 12 + data size: {3,4} gives 14, {} gives 12.
    std::vector<std::uint8_t> f{0x5A, static_cast<std::uint8_t>(12 + data.size()), 0x00, 0x20, 0x02, 0x87, 0x00, 0x03,
                                command, 0x00};
    f.insert(f.end(), data.begin(), data.end());
    unsigned s = 0;
    for (auto b : f) s += b;
    f.push_back(static_cast<std::uint8_t>(s));
    f.push_back(0xDD);
    return f;
  };
  std::vector<std::uint8_t> datagram;
  // The frames are joined back to back in a single datagram, so the server must split one datagram
  // into several frames.
  for (auto part : {replyFrame(0x01, {3, 4}), replyFrame(0x07, {9}), replyFrame(0xFE, {})}) {
    datagram.insert(datagram.end(), part.begin(), part.end());
  }
  // The reply goes back to the endpoint the request came from, the server's shared socket.
  device.send_to(net::buffer(datagram), from);

  // Replies arrive in frame order; the 0x07 frame yields none, and the Drain below shows that
  // nothing else follows.
  EXPECT_EQ(reply(),
            R"({"code":200,"message":"OK","cmd":"picture","deviceId":3,"screenId":2,"deviceCode":135,"ip":"127.0.0.4","data":[3,4]})");
  EXPECT_EQ(reply(),
            R"({"code":200,"message":"OK","cmd":"read","deviceId":3,"screenId":2,"deviceCode":135,"ip":"127.0.0.4","data":[]})");
  EXPECT_TRUE(page_.Drain(kQuiet).empty());
}

// Two devices and two pages: every reply goes to each page on /lan, not only to the page that
// asked, so both pages must see both replies. The order between the two devices is not fixed, so
// sets are compared.
TEST_F(LanProcTest, TwoPagesBothReceiveEveryReply) {
  auto simA = startSimulator("127.0.0.2", 2, 1);
  auto simB = startSimulator("127.0.0.3", 6, 2);
  WsTestClient other;
  ASSERT_TRUE(other.Connect(server_.port, "/lan"));
  ASSERT_TRUE(page_.Send(R"({"cmd":"fpga_id","deviceId":1,"screenId":1,"ip":"127.0.0.2"})"));
  ASSERT_TRUE(other.Send(R"({"cmd":"fpga_id","deviceId":2,"screenId":1,"ip":"127.0.0.3"})"));
  const std::set<std::string> both{
      R"({"code":200,"message":"OK","cmd":"fpga_id","deviceId":1,"screenId":1,"deviceCode":2,"ip":"127.0.0.2","data":[19,144,2,1]})",
      R"({"code":200,"message":"OK","cmd":"fpga_id","deviceId":2,"screenId":1,"deviceCode":6,"ip":"127.0.0.3","data":[19,144,6,1]})",
  };
  for (WsTestClient* p : {&page_, &other}) {
    std::set<std::string> got;
    for (int i = 0; i < 2; ++i) {
      auto m = p->Read(3s);
      ASSERT_TRUE(m);
      got.insert(m->text);
    }
    EXPECT_EQ(got, both);
  }
}

TEST_F(LanProcTest, UnknownCommandGetsNothingAndTheLinkGoesOn) {
  auto sim = startSimulator("127.0.0.2", 2, 1);
  // Names are matched exactly: "Read" is not "read".
  ASSERT_TRUE(page_.Send(R"({"cmd":"Read","deviceId":1,"screenId":1,"ip":"127.0.0.2"})"));
  ASSERT_TRUE(page_.Send(R"({"cmd":"reboot","deviceId":1,"screenId":1,"ip":"127.0.0.2"})"));
  // Neither unknown name reaches the device or gets any reply; the fpga_id afterwards shows the
  // link still works.
  EXPECT_TRUE(page_.Drain(kQuiet).empty());
  EXPECT_EQ(countRecv(*sim), 0);
  ASSERT_TRUE(page_.Send(R"({"cmd":"fpga_id","deviceId":1,"screenId":1,"ip":"127.0.0.2"})"));
  EXPECT_NE(reply().find("\"cmd\":\"fpga_id\""), std::string::npos);
}

TEST_F(LanProcTest, BadJsonGetsCode500AndTheLinkGoesOn) {
  auto sim = startSimulator("127.0.0.2", 2, 1);
  ASSERT_TRUE(page_.Send("{not json"));
  // Text that is not JSON yields a 500 reply carrying the decoder's message (any non-empty JSON
  // string, escapes allowed), with every other member empty, zero or null.
  std::string bad = reply();
  EXPECT_TRUE(std::regex_match(
      bad, std::regex(R"(\{"code":500,"message":"([^"\\]|\\.)+","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null\})")))
      << bad;
  // What was read before the failure is in the reply.
  ASSERT_TRUE(page_.Send(R"({"cmd":"read","deviceId":7,"data":[1.5]})", true));
  // Decoding fails at the fraction in data after cmd and deviceId were read, so those two are
  // echoed while screenId stays 0.
  std::string partial = reply();
  EXPECT_TRUE(std::regex_match(
      partial, std::regex(R"(\{"code":500,"message":"([^"\\]|\\.)+","cmd":"read","deviceId":7,"screenId":0,"deviceCode":0,"ip":"","data":null\})")))
      << partial;
  // Neither bad message reached the device.
  EXPECT_EQ(countRecv(*sim), 0);
  ASSERT_TRUE(page_.Send(R"({"cmd":"fpga_id","deviceId":1,"screenId":1,"ip":"127.0.0.2"})"));
  EXPECT_NE(reply().find("\"cmd\":\"fpga_id\""), std::string::npos);
}

// The test relies on 40000 bytes being over the server's message limit: only the sending page's
// connection ends, and a second page on the same link still gets its reply.
TEST_F(LanProcTest, OverLongMessageEndsOnlyThatPage) {
  auto sim = startSimulator("127.0.0.2", 2, 1);
  WsTestClient other;
  ASSERT_TRUE(other.Connect(server_.port, "/lan"));
  page_.Send(std::string(40000, ' '));
  page_.Drain(kQuiet);
  EXPECT_TRUE(page_.Ended());
  ASSERT_TRUE(other.Send(R"({"cmd":"fpga_id","deviceId":1,"screenId":1,"ip":"127.0.0.2"})"));
  auto m = other.Read(3s);
  ASSERT_TRUE(m);
  EXPECT_NE(m->text.find("\"cmd\":\"fpga_id\""), std::string::npos);
}

// A page whose Origin names another host is refused at the upgrade with 403; one naming the
// server's own loopback address and port is accepted.
TEST_F(LanProcTest, ForeignOriginIsRefused) {
  WsTestClient foreign;
  EXPECT_FALSE(foreign.Connect(server_.port, "/lan", {{"Origin", "http://elsewhere.test"}}));
  EXPECT_EQ(foreign.UpgradeStatus(), 403);
  WsTestClient own;
  EXPECT_TRUE(own.Connect(server_.port, "/lan", {{"Origin", "http://127.0.0.1:" + std::to_string(server_.port)}}));
}

// The second server gets its own free HTTP port and its own HOME, so the only clash is the port
// named in the log line, which the first server holds. The second must exit with status 1 and a
// timestamped two-line explanation on stderr, and the first must keep answering.
TEST(LanPortProcTest, SecondServerEndsWithStatusOne) {
  CORVANE_REQUIRE_ISOLATION();
  auto first = StartServer();
  TempDir home;
  ChildProcess second(BinaryPath("corvane"), {"-port", std::to_string(FreeTcpPort())}, {{"HOME", home.Path()}});
  EXPECT_EQ(second.Wait(10s), 1);
  std::string err = second.Stderr();
  EXPECT_TRUE(std::regex_search(
      err, std::regex(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Port is occupied :19522)" + ServerLineEnd() +
                           "Another program, most likely Corvane itself, already uses this port: close it first, then "
                           "start Corvane again\\." + ServerLineEnd())))
      << err;
  // It ends before the banner.
  EXPECT_EQ(second.Stdout().find("http://localhost"), std::string::npos);
  // The first one is unaffected.
  EXPECT_EQ(Http(first.port, "GET", "/version").status, 200);
}

// Development mode writes every log line to standard output.
class LanDevProcTest : public LanProcTest {
 protected:
  // This executable writes its log lines to standard output, so these tests read them from
  // server_.process.
  std::string binary() const override { return "corvane-dev"; }
};

TEST_F(LanDevProcTest, AddressThatIsNoAddressReachesNoDevice) {
  auto sim = startSimulator("127.0.0.2", 2, 1);
  ASSERT_TRUE(page_.Send(R"({"cmd":"read","deviceId":1,"screenId":1,"ip":"127.0.0.256"})"));
  ASSERT_TRUE(server_.process->WaitForOutput(R"(UDP Send	{"IP": "<nil>"})", 3s)) << server_.process->Stdout();
  EXPECT_TRUE(page_.Drain(kQuiet).empty());
  EXPECT_EQ(countRecv(*sim), 0);
  std::string out = server_.process->Stdout();
  auto send = out.find(R"(UDP Send	{"IP": "<nil>"})");
  // next is the end of the send line; the text up to the following newline is the next log line,
  // which must be an ERROR line.
  auto next = out.find('\n', send);
  EXPECT_NE(out.substr(next + 1, out.find('\n', next + 1) - next - 1).find("ERROR"), std::string::npos) << out;
}

// The control API is a member of the LAN group for the server's whole life, so
// the group outlives its last page.
TEST_F(LanDevProcTest, PageThatLeavesIsUnregisteredAndTheLinkGoesOn) {
  // The page from SetUp must register and then unregister once it closes; a new page afterwards
  // still gets its reply.
  ASSERT_TRUE(server_.process->WaitForOutput("Register client  success", 3s));
  page_.Close();
  EXPECT_TRUE(server_.process->WaitForOutput("Unregister websocket success", 3s)) << server_.process->Stdout();
  // A reply that arrives now has no page to go to, and the server goes on.
  auto sim = startSimulator("127.0.0.2", 2, 1);
  WsTestClient next;
  ASSERT_TRUE(next.Connect(server_.port, "/lan"));
  ASSERT_TRUE(next.Send(R"({"cmd":"fpga_id","deviceId":1,"screenId":1,"ip":"127.0.0.2"})"));
  auto m = next.Read(3s);
  ASSERT_TRUE(m);
  EXPECT_NE(m->text.find("\"cmd\":\"fpga_id\""), std::string::npos);
}

}  // namespace
}  // namespace corvane::testsupport
