// LAN figures against the real server and simulator on loopback:
// - round trip: WebSocket request -> server -> simulator -> server ->
//   WebSocket reply, beside a bare UDP ping-pong between two processes;
// - fan-out: N pages each receiving every one of M replies a second, with the
//   server's CPU time, beside the same traffic with no page connected.
#include "bench.h"

#include "support/process.h"
#include "support/ws_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace corvane::bench {
namespace {
namespace net = boost::asio;
using net::ip::udp;
using testsupport::BinaryPath;
using testsupport::ChildProcess;
using testsupport::WsTestClient;
using namespace std::chrono_literals;

// Members are built in declaration order, so the temporary home and the free port exist before
// startServer creates the process, and they are destroyed in reverse, so the process goes before
// its home directory.
struct Server {
  std::unique_ptr<testsupport::TempDir> home = std::make_unique<testsupport::TempDir>();
  int port = testsupport::FreeTcpPort();
  std::unique_ptr<ChildProcess> process;
};

// Returns nullptr only when the startup banner does not appear within 10 s; after that it polls
// GET /version up to 100 times, 20 ms apart (about 2 s), and returns the server even if it never
// answered.
std::unique_ptr<Server> startServer() {
  auto s = std::make_unique<Server>();
  // The browser the server opens at start would run beside the measurement:
  // a stand-in that does nothing takes its place.
  std::string bin = s->home->Path() + "/bin";
  std::filesystem::create_directories(bin);
  // A shell script that only exits 0; it sits in the first PATH directory, so a lookup of xdg-open
  // finds it before any system copy.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 0\n";
  // owner_all sets the execute bit; without it the script could not be run.
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  s->process = std::make_unique<ChildProcess>(
      BinaryPath("corvane"), std::vector<std::string>{"-port", std::to_string(s->port)},
      std::map<std::string, std::string>{{"HOME", s->home->Path()}, {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}});
  if (!s->process->WaitForOutput("->  http://localhost:", 10s)) return nullptr;
  for (int i = 0; i < 100 && !testsupport::Http(s->port, "GET", "/version").ok; ++i) std::this_thread::sleep_for(20ms);
  return s;
}

// Server CPU time (user + system) so far.
double cpuMillis(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name is in parentheses and may hold blanks, so parsing starts two characters past
  // the last ')' and the first token is the state field (field 3).
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  // An unreadable or short stat file yields 0, which makes the CPU difference meaningless rather
  // than failing.
  if (f.size() < 13) return 0;
  // f[11] and f[12] are fields 14 and 15 of the line, utime and stime in clock ticks; 250 ticks at
  // 100 ticks/s become 2500 ms.
  double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

constexpr const char* kRequest = R"({"cmd":"fpga_id","deviceId":1,"screenId":1,"ip":"127.0.0.2"})";

// Bare UDP ping-pong: a forked echo process on 127.0.0.3 and this one.
std::vector<double> udpPingPong(int rounds) {
  const udp::endpoint echoAt(net::ip::make_address("127.0.0.3"), 45123);
  // The child writes one byte once its socket is bound, so the parent never sends to an echo that
  // does not exist yet.
  int ready[2];
  if (::pipe(ready) != 0) return {};
  pid_t child = ::fork();
  // The child echoes until a receive error; the parent ends it with SIGKILL, so this loop has no
  // normal exit.
  if (child == 0) {
    net::io_context ioc;
    udp::socket s(ioc, echoAt);
    char one = 1;
    (void)!::write(ready[1], &one, 1);
    std::array<char, 64> buf;
    udp::endpoint from;
    for (;;) {
      boost::system::error_code ec;
      std::size_t n = s.receive_from(net::buffer(buf), from, 0, ec);
      if (ec) ::_exit(1);
      s.send_to(net::buffer(buf.data(), n), from, 0, ec);
    }
  }
  // Blocks until the child's ready byte arrives.
  char one;
  (void)!::read(ready[0], &one, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  net::io_context ioc;
  udp::socket s(ioc, udp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  // A 2 s receive timeout turns a lost datagram into an error that ends the loop instead of
  // blocking forever.
  timeval tv{2, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // About the size of an fpga_id request and its reply.
  std::array<char, 16> out{};
  std::array<char, 64> in;
  std::vector<double> samples;
  // The first 100 exchanges are warm-up and are not recorded, so at most `rounds` samples come
  // back; an error returns fewer.
  for (int i = 0; i < rounds + 100; ++i) {
    auto start = Clock::now();
    s.send_to(net::buffer(out), echoAt);
    udp::endpoint from;
    boost::system::error_code ec;
    s.receive_from(net::buffer(in), from, 0, ec);
    if (ec) break;
    if (i >= 100) samples.push_back(Micros(Clock::now() - start));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return samples;
}

}  // namespace

// Returns 0 only if all 2000 requests got a reply within 2 s each.
int LanBench() {
  const int rounds = 2000;
  auto server = startServer();
  if (!server) {
    std::fprintf(stderr, "lan: the server did not start\n");
    return 1;
  }
  // Without --verbose: nobody drains the simulator's output during the run.
  ChildProcess sim(BinaryPath("corvane-devsim"), {"--bind", "127.0.0.2", "--code", "2", "--id", "1"});
  WsTestClient page;
  if (!page.Connect(server->port, "/lan")) {
    std::fprintf(stderr, "lan: no WebSocket\n");
    return 1;
  }
  // Warm up until the simulator answers.
  bool answered = false;
  // Up to 50 tries with a 100 ms wait each, about 5 s for the simulator to come up.
  for (int i = 0; i < 50 && !answered; ++i) {
    page.Send(kRequest);
    answered = page.Read(100ms).has_value();
  }
  // Clears replies to earlier tries so a late one cannot be taken as the answer to a measured
  // request.
  page.Drain(200ms);
  if (!answered) {
    std::fprintf(stderr, "lan: the simulator does not answer\n");
    return 1;
  }
  std::vector<double> lan;
  // Server CPU is sampled just around the measured loop, so startup and warm-up are excluded.
  double cpuBefore = cpuMillis(server->process->Pid());
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    page.Send(kRequest);
    // A missing reply ends the run early; lan then holds fewer than `rounds` samples and the bench
    // returns 1.
    if (!page.Read(2s)) break;
    lan.push_back(Micros(Clock::now() - start));
  }
  double serverCpu = cpuMillis(server->process->Pid()) - cpuBefore;
  // The UDP baseline runs after the server loop, not at the same time, so the two do not compete
  // for the CPU.
  std::vector<double> udpOnly = udpPingPong(rounds);

  std::printf("lan round trip: %zu requests (fpga_id, one reply each)\n", lan.size());
  std::printf("  WebSocket -> server -> simulator -> page   p50 %8.1f us   p99 %8.1f us\n", Percentile(lan, 0.5),
              Percentile(lan, 0.99));
  std::printf("  baseline: UDP ping-pong, two processes     p50 %8.1f us   p99 %8.1f us\n", Percentile(udpOnly, 0.5),
              Percentile(udpOnly, 0.99));
  std::printf("  ratio to the baseline                      p50 %8.2fx    p99 %8.2fx\n",
              Percentile(lan, 0.5) / Percentile(udpOnly, 0.5), Percentile(lan, 0.99) / Percentile(udpOnly, 0.99));
  // Free of the machine's scheduling delays, unlike the times above.
  std::printf("  server CPU per round trip                  %8.1f us\n",
              lan.empty() ? 0.0 : serverCpu * 1000.0 / static_cast<double>(lan.size()));
  return lan.size() == static_cast<std::size_t>(rounds) ? 0 : 1;
}

// 500 a second for 2 s makes 1000 datagrams per pass; the passes with 0, 1, 4 and 16 pages share
// one server, and any page missing a datagram sets the status to 1.
int FanoutBench() {
  const int perSecond = 500;
  const int seconds = 2;
  const int total = perSecond * seconds;
  auto server = startServer();
  if (!server) {
    std::fprintf(stderr, "fanout: the server did not start\n");
    return 1;
  }
  // The device: unsolicited fpga_id replies from 127.0.0.5:19523.
  net::io_context ioc;
  udp::socket device(ioc, udp::endpoint(net::ip::make_address("127.0.0.5"), 19523));
  const udp::endpoint serverUdp(net::ip::make_address("127.0.0.1"), 19522);
  std::vector<std::uint8_t> frame{0x5A, 0x10, 0x00, 0x20, 0x01, 0x02, 0x00, 0x01, 0xF0, 0x00, 0x13, 0x90, 0x02, 0x01};
  // The byte after the frame is the low 8 bits of the sum of all bytes before it, then 0xDD closes
  // the frame.
  unsigned sum = 0;
  for (auto b : frame) sum += b;
  frame.push_back(static_cast<std::uint8_t>(sum));
  frame.push_back(0xDD);

  std::printf("fan-out: %d replies a second for %d s; every page must receive every reply\n", perSecond, seconds);
  int status = 0;
  for (int pages : {0, 1, 4, 16}) {
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < pages; ++i) {
      clients.push_back(std::make_unique<WsTestClient>());
      if (!clients.back()->Connect(server->port, "/lan")) return 1;
    }
    // Gives the server 200 ms to take the new connections before any datagram is sent.
    std::this_thread::sleep_for(200ms);  // registrations taken
    std::vector<int> received(static_cast<std::size_t>(pages), 0);
    std::vector<std::thread> readers;
    for (int i = 0; i < pages; ++i) {
      // Each reader owns one slot of `received` and stops at `total` or after seconds + 5 = 7 s;
      // the 500 ms read timeout lets it check the deadline. The slots are read only after join.
      readers.emplace_back([&, i] {
        auto deadline = Clock::now() + std::chrono::seconds(seconds + 5);
        while (received[static_cast<std::size_t>(i)] < total && Clock::now() < deadline) {
          if (clients[static_cast<std::size_t>(i)]->Read(500ms)) ++received[static_cast<std::size_t>(i)];
        }
      });
    }
    double cpuBefore = cpuMillis(server->process->Pid());
    auto start = Clock::now();
    for (int k = 0; k < total; ++k) {
      // Send times are absolute from `start`: datagram k leaves at k * 2000 us (k = 3 at 6000 us),
      // so a late wakeup does not delay the ones after it.
      std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * k / perSecond));
      device.send_to(net::buffer(frame), serverUdp);
    }
    for (auto& r : readers) r.join();
    // With no readers there is nothing to join on, so a fixed 300 ms lets the server finish the
    // last datagrams before CPU is read.
    if (pages == 0) std::this_thread::sleep_for(300ms);  // let the server drain
    double cpu = cpuMillis(server->process->Pid()) - cpuBefore;
    int least = pages == 0 ? 0 : *std::min_element(received.begin(), received.end());
    if (pages > 0 && least != total) status = 1;
    std::printf("  %-10s %2d page(s): least received %5d of %d   server CPU %7.1f ms  (%5.1f us per datagram)\n",
                pages == 0 ? "baseline:" : "", pages, least, pages == 0 ? 0 : total, cpu, cpu * 1000.0 / total);
  }
  return status;
}

}  // namespace corvane::bench
