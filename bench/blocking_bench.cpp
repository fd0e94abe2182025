// /lan round trips while the server's blocking work runs beside them: a
// serial sweep at 9600 baud (every write is drained) and a storm of label
// saves (two fsyncs each), printed beside the same round trips without that
// load. A pseudo-terminal has no line timing, so the server runs with
// build/libcorvane_slow_io.so preloaded: each drain then takes as long as a
// UART needs for the bytes written (tests/support/slow_io/). The fsyncs are
// the disk's own.
#include "bench.h"

#include "support/process.h"
#include "support/server.h"
#include "support/ws_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace corvane::bench {
namespace {
using testsupport::BinaryPath;
using testsupport::ChildProcess;
using testsupport::WsTestClient;
using namespace std::chrono_literals;

constexpr const char* kLanRequest = R"({"cmd":"fpga_id","deviceId":1,"screenId":1,"ip":"127.0.0.2"})";

struct Figures {
  std::vector<double> micros;
  double p50() { return Percentile(micros, 0.5); }
  double p99() { return Percentile(micros, 0.99); }
  double max() { return micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end()); }
};

Figures roundTrips(WsTestClient& page, int rounds) {
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    page.Send(kLanRequest);
    if (!page.Read(2s)) break;
    f.micros.push_back(Micros(Clock::now() - start));
    std::this_thread::sleep_for(2ms);  // a page's pace, not a flood
  }
  return f;
}

// The load: a page sweeping addresses 1 to 126 on a pty at 9600 baud, one
// search per frame time, with nobody answering; and two clients posting
// labels back to back.
class Load {
 public:
  Load(int port) : port_(port) {}
  ~Load() { Stop(); }

  bool Start() {
    char name[128] = {};
    int slave = -1;
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) return false;
    ::close(slave);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (!sweeper_.Connect(port_, std::string("/rs422?name=") + name + "&baudRate=9600")) return false;
    threads_.emplace_back([this] { readLine(); });
    threads_.emplace_back([this] { sweep(); });
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this, i] { saveLabels(i); });
    started_ = Clock::now();
    return true;
  }

  void Stop() {
    if (stop_.exchange(true)) return;
    for (auto& t : threads_) t.join();
    seconds_ = std::chrono::duration<double>(Clock::now() - started_).count();
    if (master_ >= 0) ::close(master_);
  }

  double LineFrames() const { return static_cast<double>(lineBytes_) / 11.0; }
  int Saves() const { return saves_; }
  double Seconds() const { return seconds_; }

 private:
  void readLine() {
    char buf[512];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) lineBytes_ += static_cast<std::size_t>(n);
      if (n < 0) std::this_thread::sleep_for(5ms);  // not open yet
    }
  }

  void sweep() {
    // 11 bytes at 9600 baud take 11.5 ms.
    auto next = Clock::now();
    for (int address = 1; !stop_; address = address % 126 + 1) {
      sweeper_.Send(R"({"cmd":"search","deviceId":)" + std::to_string(address) + R"(,"screenId":0})");
      next += 12ms;
      std::this_thread::sleep_until(next);
    }
  }

  void saveLabels(int client) {
    for (int i = 0; !stop_; ++i) {
      auto r = testsupport::Http(port_, "POST",
                                 "/labels?key=10.0." + std::to_string(client) + "." + std::to_string(i % 200) +
                                     "&value=Studio%20" + std::to_string(i));
      if (r.status == 200) ++saves_;
    }
  }

  int port_;
  int master_ = -1;
  WsTestClient sweeper_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> lineBytes_{0};
  std::atomic<int> saves_{0};
  Clock::time_point started_;
  double seconds_ = 0;
};

}  // namespace

int BlockingBench(const std::string& serverBinary) {
  const int rounds = 400;
  testsupport::TempDir home;
  const int port = testsupport::FreeTcpPort();
  auto env = testsupport::SlowIoEnv();
  env["HOME"] = home.Path();
  ChildProcess server(serverBinary, {"-port", std::to_string(port)}, env);
  if (!server.WaitForOutput("->  http://localhost:", 10s)) {
    std::fprintf(stderr, "blocking: the server did not start\n");
    return 1;
  }
  ChildProcess sim(BinaryPath("corvane-devsim"), {"--bind", "127.0.0.2", "--code", "2", "--id", "1"});
  WsTestClient page;
  if (!page.Connect(port, "/lan")) {
    std::fprintf(stderr, "blocking: no WebSocket\n");
    return 1;
  }
  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    page.Send(kLanRequest);
    answered = page.Read(100ms).has_value();
  }
  page.Drain(200ms);
  if (!answered) {
    std::fprintf(stderr, "blocking: the simulator does not answer\n");
    return 1;
  }

  Figures quiet = roundTrips(page, rounds);
  Load load(port);
  if (!load.Start()) {
    std::fprintf(stderr, "blocking: the load did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(300ms);
  Figures loaded = roundTrips(page, rounds);
  load.Stop();

  std::printf("blocking calls: %s\n", serverBinary.c_str());
  std::printf("  /lan round trips (fpga_id), %d each         p50 %8.1f us   p99 %8.1f us   max %8.1f us\n", rounds,
              loaded.p50(), loaded.p99(), loaded.max());
  std::printf("    beside a 9600-baud sweep and label saves\n");
  std::printf("  baseline: the same without that load        p50 %8.1f us   p99 %8.1f us   max %8.1f us\n",
              quiet.p50(), quiet.p99(), quiet.max());
  std::printf("  load meanwhile: %.0f serial frames written (%.0f/s), %d labels saved (%.0f/s) in %.1f s\n",
              load.LineFrames(), load.LineFrames() / load.Seconds(), load.Saves(), load.Saves() / load.Seconds(),
              load.Seconds());
  return quiet.micros.size() == static_cast<std::size_t>(rounds) &&
                 loaded.micros.size() == static_cast<std::size_t>(rounds)
             ? 0
             : 1;
}

}  // namespace corvane::bench
