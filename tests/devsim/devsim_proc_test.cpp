// Process tests of corvane-devsim: the real binary on a pseudo-terminal and on
// loopback UDP, as the server's tests and the demos use it.
#include "support/process.h"
#include "support/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testsupport {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A request frame: 5A, length low/high, type bytes, 00, address, command,
// data, checksum, DD.
Bytes request(std::uint8_t type1, std::uint8_t screen, std::uint8_t type3, std::uint8_t id, std::uint8_t command,
              const Bytes& data = {}) {
  // The 11 counts the nine header bytes, the checksum and DD, so a frame without data has length
  // 0x0B. The high byte comes from the shift.
  const std::size_t length = data.size() + 11;
  Bytes f{0x5A, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), type1, screen,
          type3, 0x00, id, command};
  f.insert(f.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  // The checksum is the low byte of the sum of all bytes from 5A through the data. For example,
  // request(0, 0, 0, 3, 0xF0) sums 5A+0B+03+F0 = 0x158, giving 58, as in the device test's FpgaId
  // case.
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  f.push_back(sum);
  f.push_back(0xDD);
  return f;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Owns one descriptor and closes it on destruction. It is move-only, so it can be returned from a
// function, but it cannot be copied or assigned and so is never closed twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `want` bytes have come or `timeout` has passed.
Bytes readSome(int fd, std::size_t want, std::chrono::milliseconds timeout) {
  Bytes out;
  const auto deadline = Clock::now() + timeout;
  // A pty or socket read may return only part of what is wanted, so the loop repeats, each poll
  // getting only the time left. A deadline, read error or end of file ends it early, which is why
  // callers check the size.
  while (out.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    std::uint8_t buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

// ASSERT_EQ here returns only from writeAll. The calling test goes on, but it is marked failed.
void writeAll(int fd, const Bytes& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

// ---- serial line on a pseudo-terminal ------------------------------------------

TEST(DevsimSerialProcTest, BusOnAPseudoTerminalAnswersThroughNoiseAndCleansUp) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir dir;
  const std::string link = (std::filesystem::path(dir.Path()) / "line").string();
  // Two devices on one line: address 3 with code 2 and screens 1 and 2, and address 7 with code
  // 139 and screen 1, as in the device test's twoDevices.
  ChildProcess sim(BinaryPath("corvane-devsim"),
                   {"--pty", "--link", link, "--device", "3:2:1,2", "--device", "7:139:1", "--verbose"});
  ASSERT_TRUE(sim.WaitForOutput("\"event\":\"ready\"", 5s)) << sim.Stderr();
  const std::string out = sim.Stdout();
  ASSERT_EQ(out.rfind("pty /dev/pts/", 0), 0u) << out;
  // Skips the "pty " prefix and stops at the first newline, leaving the slave's path.
  const std::string slave = out.substr(4, out.find('\n') - 4);
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave);

  Fd line(::open(link.c_str(), O_RDWR | O_NOCTTY));
  ASSERT_GE(line.get(), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(line.get(), &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(line.get(), TCSANOW, &raw), 0);

  // Noise and a stray start byte that claims a long frame, then a "read" of
  // code 139's screen 1: the reply (143 values) comes once the line pauses.
  writeAll(line.get(), join({{0x01, 0x13, 0x5A, 0x40, 0x00}, request(0x00, 0x01, 0x00, 7, 0xFE)}));
  const Bytes read = readSome(line.get(), 155, 2s);
  // 155 bytes are 143 data bytes plus the 12 framing bytes of a reply; the second byte, 0x9B, is
  // that length.
  ASSERT_EQ(read.size(), 155u);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 10), (Bytes{0x5A, 0x9B, 0x00, 0x00, 0x01, 0x8B, 0x00, 0x07, 0xFE, 0x00}));

  // A search of everyone: both devices answer, lower address first.
  writeAll(line.get(), request(0x00, 0x00, 0x00, 255, 0xFF));
  const Bytes both = readSome(line.get(), 24, 2s);
  // Two 12-byte search replies. Bytes 5 and 7 of each are the device's code and address, and the
  // second reply starts at 12.
  ASSERT_EQ(both.size(), 24u);
  EXPECT_EQ(both[7], 3);
  EXPECT_EQ(both[5], 2);
  EXPECT_EQ(both[12 + 7], 7);
  EXPECT_EQ(both[12 + 5], 139);

  // Half a frame, then a whole one: only the whole one is answered.
  const Bytes fpga = request(0x00, 0x00, 0x00, 3, 0xF0);
  // The first six bytes of a frame, then the same frame whole; exactly one 16-byte reply may
  // follow.
  writeAll(line.get(), join({Bytes(fpga.begin(), fpga.begin() + 6), fpga}));
  EXPECT_EQ(readSome(line.get(), 16, 2s), (Bytes{0x5A, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0xF0, 0x00, 0x13,
                                                 0x90, 0x02, 0x01, 0x05, 0xDD}));

  // An address nobody has: silence.
  writeAll(line.get(), request(0x00, 0x01, 0x02, 9, 0xFE));
  // Silence means no byte within 300 ms. The verbose log then shows the simulator still received
  // and decoded the request.
  EXPECT_TRUE(readSome(line.get(), 1, 300ms).empty());
  EXPECT_TRUE(sim.WaitForOutput(R"({"event":"recv","cmd":254,"id":9,"screen":1,"code":2,"data":[]})", 2s));

  sim.Signal(SIGTERM);
  // SIGTERM must end the simulator with status 0 and remove the --link symlink.
  EXPECT_EQ(sim.Wait(5s), std::optional<int>(0)) << sim.Stderr();
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// ---- UDP on loopback -------------------------------------------------------------

std::unique_ptr<ChildProcess> startUdp(const std::string& address, const std::string& code, const std::string& id) {
  // A failed ready wait only marks the test failed; the simulator is returned either way, and its
  // destructor handles the process.
  auto sim = std::make_unique<ChildProcess>(
      BinaryPath("corvane-devsim"),
      std::vector<std::string>{"--bind", address, "--code", code, "--id", id, "--screens", "1,2", "--verbose"});
  EXPECT_TRUE(sim->WaitForOutput("\"event\":\"ready\"", 5s)) << sim->Stderr();
  return sim;
}

struct Datagram {
  Bytes bytes;
  std::string from;
};

// Like readSome, but keeps datagram boundaries and records each sender as "address:port". want
// counts datagrams, not bytes.
std::vector<Datagram> receive(int fd, std::size_t want, std::chrono::milliseconds timeout) {
  std::vector<Datagram> out;
  const auto deadline = Clock::now() + timeout;
  while (out.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    std::uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) break;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    out.push_back({Bytes(buffer, buffer + n), std::string(text) + ":" + std::to_string(ntohs(from.sin_port))});
  }
  return out;
}

void sendTo(int fd, const std::string& address, const Bytes& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // Every simulator listens on UDP port 19523 at its own address.
  to.sin_port = htons(19523);
  ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &to.sin_addr), 1);
  ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            ssize_t(bytes.size()));
}

// Binding to port 0 lets the system pick a free port. getsockname reads it back so tests can match
// it in the simulators' "from" log text.
Fd clientSocket(int& port) {
  Fd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t size = sizeof at;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&at), &size);
  port = ntohs(at.sin_port);
  return fd;
}

TEST(DevsimUdpProcTest, SimulatorsSideBySideAnswerTheSender) {
  CORVANE_REQUIRE_ISOLATION();
  // The two simulators share port 19523, since each binds its own loopback address.
  auto two = startUdp("127.0.0.2", "2", "1");
  auto nine = startUdp("127.0.0.3", "139", "9");
  int port = 0;
  Fd client = clientSocket(port);

  sendTo(client.get(), "127.0.0.2", request(0x20, 0x00, 0xFF, 255, 0xFF));
  sendTo(client.get(), "127.0.0.3", request(0x20, 0x00, 0xFF, 255, 0xFF));
  auto found = receive(client.get(), 2, 2s);
  ASSERT_EQ(found.size(), 2u);
  std::sort(found.begin(), found.end(), [](const Datagram& a, const Datagram& b) { return a.from < b.from; });
  EXPECT_EQ(found[0].from, "127.0.0.2:19523");
  EXPECT_EQ(found[0].bytes, (Bytes{0x5A, 0x0C, 0x00, 0x20, 0x00, 0x02, 0x00, 0x01, 0xFF, 0x00, 0x88, 0xDD}));
  EXPECT_EQ(found[1].from, "127.0.0.3:19523");
  EXPECT_EQ(found[1].bytes[5], 139);
  EXPECT_EQ(found[1].bytes[7], 9);
  EXPECT_TRUE(two->WaitForOutput("\"from\":\"127.0.0.1:" + std::to_string(port) + "\"", 2s));
  // A lone simulator's lines end with the sender: only a fleet names the receiver.
  EXPECT_TRUE(two->WaitForOutput("\"from\":\"127.0.0.1:" + std::to_string(port) + "\"}\n", 2s));

  // One datagram, two frames: a picture write and a read of the same
  // screen; two reply datagrams, the read showing the write.
  const Bytes picture{10, 20, 30, 40, 50, 60, 3};
  // Both frames travel in one datagram but get separate reply datagrams. The read reply is 72
  // bytes: 60 data bytes plus 12 of framing. Its data starts at frame offset 10, where the seven
  // written bytes must appear.
  sendTo(client.get(), "127.0.0.2",
         join({request(0x20, 0x02, 0xFF, 1, 0x01, picture), request(0x20, 0x02, 0xFF, 1, 0xFE)}));
  const auto replies = receive(client.get(), 2, 2s);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].bytes[8], 0x01);
  ASSERT_EQ(replies[1].bytes.size(), 72u);
  EXPECT_EQ(Bytes(replies[1].bytes.begin() + 10, replies[1].bytes.begin() + 17), picture);

  two->Signal(SIGINT);
  nine->Signal(SIGTERM);
  EXPECT_EQ(two->Wait(5s), std::optional<int>(0)) << two->Stderr();
  EXPECT_EQ(nine->Wait(5s), std::optional<int>(0)) << nine->Stderr();
}

TEST(DevsimUdpProcTest, TakenAddressEndsWithStatusOne) {
  CORVANE_REQUIRE_ISOLATION();
  auto first = startUdp("127.0.0.2", "2", "1");
  // The second simulator wants the same address and port, so its bind must fail and it must exit
  // with status 1.
  ChildProcess second(BinaryPath("corvane-devsim"), {"--bind", "127.0.0.2"});
  EXPECT_EQ(second.Wait(5s), std::optional<int>(1));
  EXPECT_NE(second.Stderr().find("cannot bind 127.0.0.2:19523"), std::string::npos) << second.Stderr();
}

// ---- a fleet: many monitors from one process ---------------------------------

std::string fleetAddress(int n) { return "127.0.1." + std::to_string(n); }

TEST(DevsimFleetProcTest, EveryAddressAnswersWithItsOwnIdAndKeepsItsOwnState) {
  CORVANE_REQUIRE_ISOLATION();
  constexpr int kMonitors = 20;
  // Although --id is 1, the search check below requires the monitor at 127.0.1.n to answer with id
  // n.
  ChildProcess sim(BinaryPath("corvane-devsim"), {"--fleet", fleetAddress(1) + "-" + fleetAddress(kMonitors), "--code",
                                                  "2", "--screens", "1", "--id", "1", "--verbose"});
  ASSERT_TRUE(sim.WaitForOutput(R"("at":"127.0.1.1-127.0.1.20:19523")", 5s)) << sim.Stderr();
  int port = 0;
  Fd client = clientSocket(port);

  // A search of everyone at each address: each answers alone, with its own id.
  for (int n = 1; n <= kMonitors; ++n) sendTo(client.get(), fleetAddress(n), request(0x20, 0x00, 0xFF, 255, 0xFF));
  auto found = receive(client.get(), kMonitors, 2s);
  ASSERT_EQ(found.size(), std::size_t(kMonitors));
  for (const Datagram& d : found) {
    ASSERT_EQ(d.bytes.size(), 12u);
    EXPECT_EQ(d.from, fleetAddress(d.bytes[7]) + ":19523");
    EXPECT_EQ(d.bytes[5], 2);
  }

  // A different picture written to each, then every one read back: each
  // shows its own write, not its neighbour's.
  auto picture = [](int n) { return Bytes{static_cast<std::uint8_t>(10 + n), 20, 30, 40, 50, 60, 3}; };
  for (int n = 1; n <= kMonitors; ++n) {
    sendTo(client.get(), fleetAddress(n), request(0x20, 0x01, 0xFF, static_cast<std::uint8_t>(n), 0x01, picture(n)));
  }
  const auto written = receive(client.get(), kMonitors, 2s);
  ASSERT_EQ(written.size(), std::size_t(kMonitors));
  for (const Datagram& d : written) EXPECT_EQ(d.bytes[8], 0x01) << d.from;

  for (int n = 1; n <= kMonitors; ++n) {
    sendTo(client.get(), fleetAddress(n), request(0x20, 0x01, 0xFF, static_cast<std::uint8_t>(n), 0xFE));
  }
  const auto read = receive(client.get(), kMonitors, 2s);
  ASSERT_EQ(read.size(), std::size_t(kMonitors));
  for (const Datagram& d : read) {
    ASSERT_GE(d.bytes.size(), 17u) << d.from;
    const int n = d.bytes[7];
    EXPECT_EQ(d.from, fleetAddress(n) + ":19523");
    EXPECT_EQ(d.bytes[8], 0xFE);
    EXPECT_EQ(Bytes(d.bytes.begin() + 10, d.bytes.begin() + 17), picture(n)) << d.from;
  }

  // A request for another monitor's id is not answered at this address.
  sendTo(client.get(), fleetAddress(3), request(0x20, 0x01, 0xFF, 4, 0xFE));
  EXPECT_TRUE(receive(client.get(), 1, 300ms).empty());

  // The --verbose lines name the monitor that received each request.
  EXPECT_TRUE(sim.WaitForOutput(R"("cmd":254,"id":7,"screen":1,"code":255,"data":[],"from":"127.0.0.1:)" +
                                    std::to_string(port) + R"(","at":"127.0.1.7:19523"})",
                                2s));
  EXPECT_TRUE(sim.WaitForOutput(R"("cmd":254,"id":4,"screen":1,"code":255,"data":[],"from":"127.0.0.1:)" +
                                    std::to_string(port) + R"(","at":"127.0.1.3:19523"})",
                                2s));

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(5s), std::optional<int>(0)) << sim.Stderr();
}

TEST(DevsimFleetProcTest, ReplyDelayHoldsBackEveryMonitor) {
  CORVANE_REQUIRE_ISOLATION();
  constexpr int kMonitors = 10;
  ChildProcess sim(BinaryPath("corvane-devsim"), {"--fleet", fleetAddress(1) + "-" + fleetAddress(kMonitors),
                                                  "--reply-delay", "400", "--verbose"});
  ASSERT_TRUE(sim.WaitForOutput("\"event\":\"ready\"", 5s)) << sim.Stderr();
  int port = 0;
  Fd client = clientSocket(port);

  for (int n = 1; n <= kMonitors; ++n) {
    sendTo(client.get(), fleetAddress(n), request(0x20, 0x01, 0xFF, static_cast<std::uint8_t>(n), 0xFE));
  }
  // None answers before its delay; then every one does.
  EXPECT_TRUE(receive(client.get(), 1, 200ms).empty());
  const auto read = receive(client.get(), kMonitors, 5s);
  ASSERT_EQ(read.size(), std::size_t(kMonitors));

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(5s), std::optional<int>(0)) << sim.Stderr();
}

TEST(DevsimFleetProcTest, OneTakenAddressEndsTheFleetWithStatusOne) {
  CORVANE_REQUIRE_ISOLATION();
  auto taken = startUdp(fleetAddress(3), "2", "1");
  ChildProcess fleet(BinaryPath("corvane-devsim"), {"--fleet", fleetAddress(1) + "-" + fleetAddress(5)});
  EXPECT_EQ(fleet.Wait(5s), std::optional<int>(1));
  EXPECT_NE(fleet.Stderr().find("cannot bind 127.0.1.3:19523"), std::string::npos) << fleet.Stderr();
}

}  // namespace
}  // namespace corvane::testsupport
