// corvane-serial-bench [FRAMES]: the serial relay of the real server at
// 115200 baud over a pseudo-terminal. The bench plays the browser on the
// WebSocket and a device on the terminal's master side that answers every
// request with a 60-byte reply. Prints frames sent and received, the losses
// (must be 0), the server's CPU time, and beside them what the line itself
// could carry at that rate with the same frames.
#include "bench.h"

#include "support/process.h"
#include "support/ws_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
using namespace corvane;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kBaud = 115200;
constexpr double kBitsPerByte = 10;  // 8N1: start, 8 data, stop
constexpr std::size_t kReplyData = 48;  // a 60-byte reply frame, the size of a typical "read"
constexpr int kWindow = 8;  // requests in flight, as a busy page might have

Bytes replyTo(std::uint8_t id, std::uint8_t command) {
  Bytes f = {0x5A, 0, 0, 0x00, 0x00, 0x02, 0x00, id, command, 0x00};
  for (std::size_t i = 0; i < kReplyData; ++i) f.push_back(static_cast<std::uint8_t>(i));
  const std::size_t length = f.size() + 2;
  f[1] = static_cast<std::uint8_t>(length & 0xFF);
  f[2] = static_cast<std::uint8_t>(length >> 8);
  std::uint8_t sum = 0;
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  f.push_back(sum);
  f.push_back(0xDD);
  return f;
}

// The device: answers each request frame on `master` until `stop`.
void serveDevice(int master, const std::atomic<bool>& stop, std::atomic<long>& requests) {
  Bytes pending;
  while (!stop) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    std::uint8_t buf[512];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return;
    pending.insert(pending.end(), buf, buf + n);
    for (;;) {
      while (!pending.empty() && pending.front() != 0x5A) pending.erase(pending.begin());
      if (pending.size() < 3) break;
      const std::size_t length = pending[1] | (pending[2] << 8);
      if (pending.size() < length) break;
      Bytes reply = replyTo(pending[7], pending[8]);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
      ++requests;
      if (::write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
    }
  }
}

// User plus system CPU time of process `pid`, in seconds.
double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 2000;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: corvane-serial-bench [FRAMES]\n");
    return 2;
  }
  if (!testsupport::IsolatedNetwork()) {
    std::fprintf(stderr, "corvane-serial-bench starts the server; run it inside a private network namespace "
                         "(bench/serial.sh)\n");
    return 2;
  }

  int master = -1, slave = -1;
  char name[128] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  ::close(slave);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);  // the server must not hold the device's end
  std::atomic<bool> stop{false};
  std::atomic<long> requests{0};

  testsupport::TempDir home;
  const int port = testsupport::FreeTcpPort();
  testsupport::ChildProcess server(testsupport::BinaryPath("corvane"), {"-port", std::to_string(port)},
                                   {{"HOME", home.Path()}});
  if (!server.WaitForOutput("http://localhost:" + std::to_string(port), 10s)) {
    std::fprintf(stderr, "the server did not start: %s\n", server.Stderr().c_str());
    return 1;
  }
  for (int i = 0; i < 100 && !testsupport::Http(port, "GET", "/version").ok; ++i) std::this_thread::sleep_for(20ms);
  testsupport::WsTestClient client;
  if (!client.Connect(port, "/rs422?name=" + std::string(name) + "&baudRate=" + std::to_string(kBaud))) {
    std::fprintf(stderr, "cannot open the link\n");
    return 1;
  }
  std::thread device(serveDevice, master, std::cref(stop), std::ref(requests));

  const std::string request = R"({"cmd":"read","deviceId":1,"screenId":0})";
  const std::size_t requestBytes = 11;
  const std::size_t replyBytes = kReplyData + 12;

  const double cpuBefore = cpuSeconds(server.Pid());
  const auto start = bench::Clock::now();
  long sent = 0, received = 0, bad = 0;
  while (received < frames) {
    while (sent < frames && sent - received < kWindow) {
      if (!client.Send(request)) break;
      ++sent;
    }
    auto reply = client.Read(2s);
    if (!reply) break;  // nothing for 2 s: the rest is lost
    if (reply->text.find(R"("code":200,"message":"OK","cmd":"read")") == std::string::npos) ++bad;
    ++received;
  }
  const auto elapsed = bench::Clock::now() - start;
  const double cpu = cpuSeconds(server.Pid()) - cpuBefore;
  stop = true;
  device.join();
  ::close(master);

  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double lineBytesPerSecond = kBaud / kBitsPerByte;
  // Full duplex: each direction carries its own frames; the longer one bounds.
  const double lineFramesPerSecond = lineBytesPerSecond / static_cast<double>(std::max(requestBytes, replyBytes));
  const double lineSeconds = static_cast<double>(received) / lineFramesPerSecond;

  std::printf("serial relay, %u baud 8N1 over a pseudo-terminal, %d requests in flight\n", kBaud, kWindow);
  std::printf("  frames sent           %ld (%zu bytes each)\n", sent, requestBytes);
  std::printf("  device requests seen  %ld\n", requests.load());
  std::printf("  frames received back  %ld (%zu bytes each), %ld malformed\n", received, replyBytes, bad);
  std::printf("  losses                %ld\n", sent - received);
  std::printf("  relay                 %.3f s, %.0f frames/s\n", seconds, static_cast<double>(received) / seconds);
  std::printf("  server CPU            %.3f s, %.1f us per frame\n", cpu,
              received ? cpu * 1e6 / static_cast<double>(received) : 0.0);
  std::printf("  baseline: the line    %.0f bytes/s each way, %.0f frames/s, %.3f s for these frames\n",
              lineBytesPerSecond, lineFramesPerSecond, lineSeconds);
  std::printf("  server CPU at line rate  %.1f %%\n", lineSeconds > 0 ? 100.0 * cpu / lineSeconds : 0.0);
  return (sent == frames && received == frames && bad == 0) ? 0 : 1;
}
