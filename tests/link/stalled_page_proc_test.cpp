// A /lan page that stops reading must not hold up the replies of every other
// page: the hub waits for each page's forwarding task, and that task waits for
// its WebSocket write.
#include "support/server.h"
#include "support/ws_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace corvane::testsupport {
namespace {
namespace net = boost::asio;
using net::ip::udp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kReadRequest = R"({"cmd":"read","deviceId":1,"screenId":1,"ip":"127.0.0.2"})";

// A page that upgrades to a WebSocket on a socket with a tiny receive buffer
// and then never reads again, as a browser tab that hangs would.
class StalledPage {
 public:
  explicit StalledPage(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 2048;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // before connect: sets the window
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
    std::string upgrade = "GET /lan HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd_, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(upgrade.size())) return;
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos && waitReadable(3s)) {
      char c;
      if (::recv(fd_, &c, 1, 0) != 1) return;  // one byte at a time: leave every frame unread
      answer += c;
    }
    upgraded_ = answer.rfind("HTTP/1.1 101", 0) == 0;
  }
  ~StalledPage() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Upgraded() const { return upgraded_; }

  // Reads whatever is buffered until the server ends the connection; false
  // when it is still open at the deadline.
  bool EndedBy(Clock::time_point deadline) {
    char buf[65536];
    while (Clock::now() < deadline) {
      if (!waitReadable(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;  // end of stream or reset
    }
    return false;
  }

 private:
  bool waitReadable(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(timeout.count(), 0))) > 0;
  }

  int fd_ = -1;
  bool upgraded_ = false;
};

// A device of the test's own that sends large reply datagrams unasked: three
// "picture" replies of 329 data bytes each, about 4 kB of JSON for every
// page. Loopback lets the server's socket buffer grow to megabytes before a
// write to a page that does not read has to wait, so small replies would
// take minutes to get there.
class Flood {
 public:
  Flood() : socket_(ioc_, udp::endpoint(net::ip::make_address("127.0.0.4"), 19523)) {
    std::vector<std::uint8_t> frame{0x5A, 0x00, 0x00, 0x20, 0x01, 0x02, 0x00, 0x04, 0x01, 0x00};
    frame.insert(frame.end(), 329, 0xC8);
    frame[1] = static_cast<std::uint8_t>((frame.size() + 2) & 0xFF);
    frame[2] = static_cast<std::uint8_t>((frame.size() + 2) >> 8);
    std::uint8_t sum = 0;
    for (auto b : frame) sum = static_cast<std::uint8_t>(sum + b);
    frame.push_back(sum);
    frame.push_back(0xDD);
    for (int i = 0; i < 3; ++i) datagram_.insert(datagram_.end(), frame.begin(), frame.end());
  }
  void Send(int datagrams) {
    for (int i = 0; i < datagrams; ++i) {
      socket_.send_to(net::buffer(datagram_), udp::endpoint(net::ip::make_address("127.0.0.1"), 19522));
    }
  }

 private:
  net::io_context ioc_;
  udp::socket socket_;
  std::vector<std::uint8_t> datagram_;
};

bool isReadReply(const WsMessage& m) { return m.text.find("\"cmd\":\"read\"") != std::string::npos; }

int countReplies(const std::deque<WsMessage>& messages) {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(), isReadReply));
}

TEST(StalledPageProcTest, ReadingPageKeepsGettingRepliesAndTheStalledOneIsDropped) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer();
  // Quiet simulator: its output is not read while the test runs.
  ChildProcess sim(BinaryPath("corvane-devsim"),
                   {"--bind", "127.0.0.2", "--code", "2", "--id", "1", "--screens", "1,2"});

  StalledPage stalled(server.port);
  ASSERT_TRUE(stalled.Upgraded());
  WsTestClient reader;
  ASSERT_TRUE(reader.Connect(server.port, "/lan"));

  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    ASSERT_TRUE(reader.Send(kReadRequest));
    answered = countReplies(reader.Drain(100ms)) > 0;
  }
  ASSERT_TRUE(answered) << "simulator did not answer";

  // About 1 MB a second for every page, with requests to the simulator in
  // between, for longer than the stalled page's buffers and one write's time
  // limit take. The reader must see messages all along.
  Flood flood;
  const auto end = Clock::now() + 14s;
  auto last = Clock::now();
  std::chrono::milliseconds longestGap{0};
  std::size_t messages = 0;
  int sent = 0;
  int replies = 0;
  while (Clock::now() < end) {
    flood.Send(5);
    ASSERT_TRUE(reader.Send(kReadRequest)) << "after " << sent << " requests";
    ++sent;
    auto got = reader.Drain(20ms);
    auto now = Clock::now();
    if (!got.empty()) {
      longestGap = std::max(longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
      last = now;
      messages += got.size();
      replies += countReplies(got);
    }
    ASSERT_FALSE(reader.Ended()) << "the server dropped the page that reads";
  }
  longestGap = std::max(longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last));
  // The hub waits for the stalled page at most one write's time limit (a
  // few seconds), once; then the page is gone.
  EXPECT_LT(longestGap, 8s) << messages << " messages, " << replies << " replies to " << sent << " requests";

  // Fresh requests are all answered at once.
  reader.Drain(1s);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(reader.Send(kReadRequest));
  int fresh = countReplies(reader.Drain(2s));
  EXPECT_GE(fresh, 45) << "of 50";
  // The server closed the stalled page's connection: what it had buffered
  // drains, then the stream ends.
  EXPECT_TRUE(stalled.EndedBy(Clock::now() + 10s));
}

}  // namespace
}  // namespace corvane::testsupport
