// The serial link of the real server over a pseudo-terminal: the test plays
// the devices on the master side (or runs the simulator there) and the
// browser on the WebSocket. Never opens a port the machine lists.
#include "support/server.h"
#include "support/ws_client.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A reply frame as a device sends it, checksum included.
Bytes replyFrame(std::uint8_t screen, std::uint8_t code, std::uint8_t id, std::uint8_t command, Bytes data) {
  Bytes f = {0x5A, 0, 0, 0x00, screen, code, 0x00, id, command, 0x00};
  f.insert(f.end(), data.begin(), data.end());
  const std::size_t length = f.size() + 2;
  f[1] = static_cast<std::uint8_t>(length & 0xFF);
  f[2] = static_cast<std::uint8_t>(length >> 8);
  std::uint8_t sum = 0;
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  f.push_back(sum);
  f.push_back(0xDD);
  return f;
}

std::string errorReply(const std::string& message) {
  return "{\"code\":500,\"message\":\"" + message +
         "\",\"cmd\":\"\",\"deviceId\":0,\"screenId\":0,\"deviceCode\":0,\"ip\":\"\",\"data\":null}";
}

class SerialLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    char name[128] = {};
    int slave = -1;
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0) << std::strerror(errno);
    ::close(slave);  // the server's open is the only one on the device side
    // The server must not inherit the device's end: closing it here has to
    // take the far end away.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    pty_ = SerialPortName(name);
    server_ = StartServer();
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
  }

  std::string target(const std::string& port, const std::string& baud = "115200") {
    return "/rs422?name=" + port + "&baudRate=" + baud;
  }

  // Opens a link to the pty and proves it open: a request reaches the line.
  void openLink(WsTestClient& client) {
    ASSERT_TRUE(client.Connect(server_.port, target(pty_)));
    ASSERT_TRUE(client.Send(R"({"cmd":"read","deviceId":1,"screenId":0})"));
    ASSERT_EQ(lineBytes(11, 2s).size(), 11u) << "the link did not write to the port";
  }

  // Up to `count` bytes that the server wrote to the line within `timeout`.
  Bytes lineBytes(std::size_t count, std::chrono::milliseconds timeout) {
    Bytes got;
    auto deadline = Clock::now() + timeout;
    while (got.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      std::uint8_t buf[256];
      ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
      if (n < 0 && errno == EIO) {
        // Nobody has the terminal open yet: the server is still opening it.
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  void deviceSends(const Bytes& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  RunningServer server_;
  int master_ = -1;
  std::string pty_;  // the port's name for the server
};

TEST_F(SerialLinkTest, ComListAnswersInADocumentedShape) {
  auto res = Http(server_.port, "GET", "/comlist");
  ASSERT_TRUE(res.ok);
  auto body = boost::json::parse(res.body).as_object();
  if (res.status == 500) {
    EXPECT_EQ(res.body, "{\"message\":\"Could not enumerate serial ports\"}\n");
    return;
  }
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(body.at("message"), "OK");
  if (const auto* data = body.if_contains("data")) {
    ASSERT_TRUE(data->is_array());
    EXPECT_FALSE(data->as_array().empty());  // no port is written as no "data"
    for (const auto& name : data->as_array()) EXPECT_TRUE(name.is_string());
    EXPECT_EQ(body.size(), 2u);
  } else {
    EXPECT_EQ(body.size(), 1u);
  }
}

struct FrameCase {
  std::string name;
  std::string request;
  Bytes line;  // empty: nothing may be written
};

class SerialRequestTest : public SerialLinkTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(SerialRequestTest, WritesExactlyTheFrameAndNoReply) {
  WsTestClient client;
  openLink(client);
  ASSERT_TRUE(client.Send(GetParam().request));
  // A known request after it shows where the first one's bytes would be.
  ASSERT_TRUE(client.Send(R"({"cmd":"read","deviceId":9,"screenId":0})"));
  const Bytes marker = {0x5A, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0xFE, 0x6C, 0xDD};
  Bytes expected = GetParam().line;
  expected.insert(expected.end(), marker.begin(), marker.end());
  EXPECT_EQ(lineBytes(expected.size() + 1, 500ms), expected);
  // Writing is all a request does: no reply comes without a device.
  EXPECT_FALSE(client.Read(300ms));
  EXPECT_FALSE(client.Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialRequestTest,
    testing::Values(
        FrameCase{"Read", R"({"cmd":"read","deviceId":1,"screenId":0})",
                  {0x5A, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFE, 0x64, 0xDD}},
        FrameCase{"PictureWithDataAndCode",
                  R"({"cmd":"picture","deviceId":1,"screenId":0,"deviceCode":2,"data":[3,4]})",
                  {0x5A, 0x0D, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x01, 0x03, 0x04, 0x72, 0xDD}},
        // A search is one addressed command on the line, nothing more.
        FrameCase{"SearchIsAddressed", R"({"cmd":"search","deviceId":7,"screenId":1,"ip":"10.0.0.9"})",
                  {0x5A, 0x0B, 0x00, 0x00, 0x01, 0x00, 0x00, 0x07, 0xFF, 0x6C, 0xDD}},
        FrameCase{"UnknownCmd", R"({"cmd":"nothing","deviceId":1,"screenId":0})", {}},
        FrameCase{"CmdInOtherCase", R"({"cmd":"Read","deviceId":1,"screenId":0})", {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SerialLinkTest, BurstOfFramesGivesOneReplyPerGoodFrameInOrder) {
  WsTestClient client;
  openLink(client);
  Bytes burst = {0x00, 0xDD, 0x13};  // noise before the first frame
  Bytes a = replyFrame(0, 2, 1, 0x01, {3, 4});
  Bytes unnamed = replyFrame(0, 2, 1, 0x06, {});
  Bytes badSum = a;
  badSum[badSum.size() - 2] ^= 0x01;
  Bytes b = replyFrame(1, 6, 2, 0xFE, {});
  for (const Bytes* f : {&a, &unnamed, &badSum, &b}) burst.insert(burst.end(), f->begin(), f->end());
  deviceSends(burst);

  auto first = client.Read(2s);
  auto second = client.Read(2s);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->binary);
  EXPECT_EQ(first->text,
            R"({"code":200,"message":"OK","cmd":"picture","deviceId":1,"screenId":0,"deviceCode":2,"ip":"","data":[3,4]})");
  EXPECT_EQ(second->text,
            R"({"code":200,"message":"OK","cmd":"read","deviceId":2,"screenId":1,"deviceCode":6,"ip":"","data":[]})");
  EXPECT_FALSE(client.Read(300ms));
}

// Noise on the line costs only its own bytes: every good frame after it is
// answered, as soon as its last byte is in, though the line then stays
// silent. Each case goes over the pty whole, then in 3-byte pieces.
struct NoiseCase {
  std::string name;
  std::vector<Bytes> parts;  // noise and frames, in line order
  std::vector<std::string> replies;
};

const Bytes kA = replyFrame(0, 2, 1, 0x01, {3, 4});
const Bytes kB = replyFrame(1, 6, 2, 0xFE, {});
const Bytes kNinety = replyFrame(0, 2, 1, 0x01, {0x5A, 0x0C, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
const std::string kReplyA =
    R"({"code":200,"message":"OK","cmd":"picture","deviceId":1,"screenId":0,"deviceCode":2,"ip":"","data":[3,4]})";
const std::string kReplyB =
    R"({"code":200,"message":"OK","cmd":"read","deviceId":2,"screenId":1,"deviceCode":6,"ip":"","data":[]})";
const std::string kReplyNinety =
    R"({"code":200,"message":"OK","cmd":"picture","deviceId":1,"screenId":0,"deviceCode":2,"ip":"","data":[90,12,0,1,2,3,4,5,6,7,8,9,10,11]})";

class SerialNoiseTest : public SerialLinkTest, public testing::WithParamInterface<NoiseCase> {
 protected:
  void expectReplies(WsTestClient& client, const char* how) {
    for (const std::string& expected : GetParam().replies) {
      auto reply = client.Read(2s);
      ASSERT_TRUE(reply) << how << ": no reply; expected " << expected;
      EXPECT_EQ(reply->text, expected) << how;
    }
    EXPECT_FALSE(client.Read(200ms)) << how << ": a reply too many";
  }
};

TEST_P(SerialNoiseTest, EveryGoodFrameIsAnsweredAtOnce) {
  WsTestClient client;
  openLink(client);
  Bytes line;
  for (const Bytes& part : GetParam().parts) line.insert(line.end(), part.begin(), part.end());

  deviceSends(line);
  expectReplies(client, "whole");
  // Again on the same link, in pieces: what the first pass left open (a
  // false start still waiting for its bytes) holds nothing back.
  for (std::size_t at = 0; at < line.size(); at += 3) {
    deviceSends(Bytes(line.begin() + at, line.begin() + std::min(line.size(), at + 3)));
    std::this_thread::sleep_for(2ms);
  }
  expectReplies(client, "in pieces");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialNoiseTest,
    testing::Values(
        NoiseCase{"StartByteInNoise", {{0x00, 0x5A, 0x13, 0xFF, 0x5A}, kA, kB}, {kReplyA, kReplyB}},
        NoiseCase{"FalseLengthOfThousands", {{0x5A, 0x10, 0x27}, kA, kB}, {kReplyA, kReplyB}},
        NoiseCase{"FalseLengthWithinTheBoundThenSilence", {{0x5A, 0xFF, 0x03, 0x00}, kA, kB}, {kReplyA, kReplyB}},
        NoiseCase{"CutFrame", {{0x5A, 0x0E, 0x00, 0x00, 0x00, 0x02}, kA, kB}, {kReplyA, kReplyB}},
        NoiseCase{"NoiseBetweenFrames",
                  {kA, {0x5A, 0x0C, 0x00, 0x5A, 0x5A, 0x01, 0x5A, 0x33}, kB, {0x5A}, kA},
                  {kReplyA, kReplyB, kReplyA}},
        NoiseCase{"SettingOfNinetyInsideAFrame", {kNinety, kB}, {kReplyNinety, kReplyB}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SerialLinkTest, RequestThatDoesNotDecodeIsAnsweredAndTheLinkGoesOn) {
  WsTestClient client;
  openLink(client);
  ASSERT_TRUE(client.Send("this is not json"));
  auto reply = client.Read(2s);
  ASSERT_TRUE(reply);
  auto r = boost::json::parse(reply->text).as_object();
  EXPECT_EQ(r.at("code"), 500);
  EXPECT_FALSE(r.at("message").as_string().empty());
  EXPECT_EQ(r.at("cmd"), "");
  EXPECT_TRUE(r.at("data").is_null());
  // A request that decodes partly names what it could.
  ASSERT_TRUE(client.Send(R"({"cmd":"picture","deviceId":3,"data":[1.5]})"));
  reply = client.Read(2s);
  ASSERT_TRUE(reply);
  r = boost::json::parse(reply->text).as_object();
  EXPECT_EQ(r.at("code"), 500);
  EXPECT_EQ(r.at("cmd"), "picture");
  EXPECT_EQ(r.at("deviceId"), 3);
  // Nothing reached the line, and the next request is served.
  ASSERT_TRUE(client.Send(R"({"cmd":"read","deviceId":1,"screenId":0})", true));
  EXPECT_EQ(lineBytes(12, 1s), (Bytes{0x5A, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFE, 0x64, 0xDD}));
}

TEST_F(SerialLinkTest, SecondLinkToTheSamePortIsBusyAndTheFirstKeepsWorking) {
  WsTestClient first;
  openLink(first);
  WsTestClient second;
  ASSERT_TRUE(second.Connect(server_.port, target(pty_)));
  auto reply = second.Read(2s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, errorReply("Serial port busy"));
  EXPECT_FALSE(second.Read(1s));
  EXPECT_TRUE(second.Ended());

  ASSERT_TRUE(first.Send(R"({"cmd":"read","deviceId":2,"screenId":0})"));
  EXPECT_EQ(lineBytes(11, 1s).size(), 11u);
  deviceSends(replyFrame(0, 2, 2, 0xFE, {7}));
  reply = first.Read(2s);
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->text.find(R"("cmd":"read","deviceId":2)"), std::string::npos) << reply->text;
}

TEST_F(SerialLinkTest, ClosingTheWebSocketFreesThePortAtOnce) {
  for (bool handshake : {true, false}) {
    WsTestClient first;
    openLink(first);
    if (handshake) {
      first.Close();
    } else {
      // A reset connection ends with nothing for the server to answer: it
      // learns of the end when it next reads, which may come after the next
      // page's upgrade has been read. A moment, not a timeout, is allowed.
      first.Abort();
      std::this_thread::sleep_for(100ms);
    }
    WsTestClient next;
    openLink(next);
    EXPECT_FALSE(next.Read(200ms)) << "handshake " << handshake;
  }
}

TEST_F(SerialLinkTest, LosingTheFarEndGivesOneErrorReplyAndClosesTheLink) {
  WsTestClient client;
  openLink(client);
  ::close(master_);
  master_ = -1;
  auto reply = client.Read(2s);
  ASSERT_TRUE(reply);
  auto r = boost::json::parse(reply->text).as_object();
  EXPECT_EQ(r.at("code"), 500);
  EXPECT_FALSE(r.at("message").as_string().empty());
  EXPECT_EQ(r.at("cmd"), "");
  EXPECT_TRUE(r.at("data").is_null());
  EXPECT_FALSE(client.Read(1s));
  EXPECT_TRUE(client.Ended());
}

TEST_F(SerialLinkTest, OpenFailureIsOneReplyThenClose) {
  WsTestClient client;
  ASSERT_TRUE(client.Connect(server_.port, target(MissingSerialPortName())));
  auto reply = client.Read(2s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, errorReply("Serial port not found"));
  EXPECT_FALSE(client.Read(1s));
  EXPECT_TRUE(client.Ended());
}

// The settings the line had before the link are its again once the link has
// closed: a terminal left raw would stay raw for its next user.
TEST_F(SerialLinkTest, ClosingTheLinkPutsBackThePortsSettings) {
  // A second descriptor on the device side keeps the terminal (and its
  // settings) alive between the links, as any other user of the port would.
  int other = ::open(pty_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0) << std::strerror(errno);
  termios cooked{};
  ASSERT_EQ(::tcgetattr(other, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_oflag |= OPOST;
  ::cfsetspeed(&cooked, B2400);
  ASSERT_EQ(::tcsetattr(other, TCSANOW, &cooked), 0);
  {
    WsTestClient client;
    openLink(client);
    termios during{};
    ASSERT_EQ(::tcgetattr(other, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the link runs raw";
    EXPECT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B115200));
    client.Close();
  }
  termios after{};
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(::tcgetattr(other, &after), 0);
    if (after.c_lflag & ICANON) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), cooked.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(after.c_oflag & OPOST, static_cast<tcflag_t>(OPOST));
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B2400));
  ::close(other);
}

TEST_F(SerialLinkTest, BadBaudRateIsPlainHttp500AndOpensNothing) {
  const std::map<std::string, std::string> upgrade = {{"Connection", "Upgrade"},
                                                      {"Upgrade", "websocket"},
                                                      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                                      {"Sec-WebSocket-Version", "13"}};
  for (const std::string query : {"/rs422?name=" + pty_, target(pty_, "abc"), target(pty_, "")}) {
    auto res = Http(server_.port, "GET", query, "", upgrade);
    ASSERT_TRUE(res.ok) << query;
    EXPECT_EQ(res.status, 500) << query;
    auto body = boost::json::parse(res.body).as_object();
    EXPECT_EQ(body.size(), 1u);
    EXPECT_NE(body.at("message").as_string().find("invalid syntax"), std::string::npos) << res.body;
  }
  // The port was never taken.
  WsTestClient client;
  openLink(client);
}

// Corvane run from a terminal: a name for that terminal (its own path, or one
// of Corvane's standard streams) never opens a link, and the terminal keeps
// its settings (Ctrl+C still stops Corvane, nothing is written to it).
TEST(OwnConsoleTest, IsNeverOpenedAsASerialPort) {
  CORVANE_REQUIRE_ISOLATION();
  int master = -1, console = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &console, name, nullptr, nullptr), 0) << std::strerror(errno);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(console, F_SETFD, FD_CLOEXEC);
  termios before{};
  ASSERT_EQ(::tcgetattr(console, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  TempDir home;
  int port = FreeTcpPort();
  // The terminal is the server's standard input.
  ChildProcess server("/bin/sh", {"-c", "exec \"$0\" -port \"$1\" <\"$2\"", BinaryPath("corvane"),
                                  std::to_string(port), name},
                      {{"HOME", home.Path()}});
  ASSERT_TRUE(server.WaitForOutput("->  http://localhost:" + std::to_string(port), 10s)) << server.Stderr();
  for (int i = 0; i < 100 && !Http(port, "GET", "/version").ok; ++i) std::this_thread::sleep_for(20ms);

  const std::string ownNames[] = {name, "/proc/self/fd/0", "/dev/stdin", std::string(name).substr(5)};
  for (const std::string& own : ownNames) {
    WsTestClient client;
    ASSERT_TRUE(client.Connect(port, "/rs422?name=" + own + "&baudRate=9600")) << own;
    auto reply = client.Read(2s);
    ASSERT_TRUE(reply) << own;
    EXPECT_EQ(reply->text, errorReply("Invalid serial port")) << own;
    EXPECT_FALSE(client.Read(500ms)) << own;
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(console, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  // Nothing was written to the terminal.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[64];
  EXPECT_LE(::read(master, buf, sizeof buf), 0);
  ::close(console);
  ::close(master);
}

TEST(SerialSweepTest, SweepOverASimulatedBusFindsExactlyItsDevices) {
  CORVANE_REQUIRE_ISOLATION();
  ChildProcess sim(BinaryPath("corvane-devsim"),
                   {"--pty", "--device", "3:2", "--device", "40:138", "--device", "126:139"});
  ASSERT_TRUE(sim.WaitForOutput("\n", 5s)) << sim.Stderr();
  std::string out = sim.Stdout();
  ASSERT_EQ(out.rfind("pty ", 0), 0u) << out;
  std::string pty = out.substr(4, out.find('\n') - 4);

  RunningServer server = StartServer();
  WsTestClient client;
  ASSERT_TRUE(client.Connect(server.port, "/rs422?name=" + pty + "&baudRate=38400"));
  for (int id = 1; id <= 126; ++id) {
    ASSERT_TRUE(client.Send(R"({"cmd":"search","deviceId":)" + std::to_string(id) + R"(,"screenId":1})"));
  }
  std::set<std::pair<std::int64_t, std::int64_t>> found;  // address, device code
  int replies = 0;
  for (auto deadline = Clock::now() + 5s; Clock::now() < deadline && found.size() < 3;) {
    auto reply = client.Read(200ms);
    if (!reply) continue;
    auto r = boost::json::parse(reply->text).as_object();
    ASSERT_EQ(r.at("code"), 200) << reply->text;
    ASSERT_EQ(r.at("cmd"), "search");
    found.emplace(r.at("deviceId").as_int64(), r.at("deviceCode").as_int64());
    ++replies;
  }
  for (auto more = client.Drain(500ms); !more.empty(); more.pop_front()) ++replies;
  EXPECT_EQ(found, (std::set<std::pair<std::int64_t, std::int64_t>>{{3, 2}, {40, 138}, {126, 139}}));
  EXPECT_EQ(replies, 3);
}

}  // namespace
}  // namespace corvane::testsupport
