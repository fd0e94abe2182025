// corvane-soak: the real server under steady load for a fixed time. Twenty
// pages on /lan send "read" requests to several simulated devices, every
// reply reaches every page through the hub, and labels are posted meanwhile.
// Prints what each page sent and received, the replies lost, and the
// server's resident memory and CPU time.
//
//   corvane-soak [--minutes M] [--pages N] [--sims N] [--rate REQUESTS_PER_S] [--labels-per-s N]
//
// Starts the server and simulators on loopback addresses, so it refuses to run
// outside a private network namespace (bench/soak/run.sh makes one).
#include "support/process.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace corvane::testsupport;
using Clock = std::chrono::steady_clock;
using net::ip::tcp;
// With this token a co_await yields the error code in a tuple instead of throwing, so each call
// site checks `ec` itself.
constexpr auto kTuple = net::as_tuple(net::use_awaitable);

struct Settings {
  double minutes = 2;
  int pages = 20;
  int sims = 4;
  double rate = 500;  // requests per second, all pages together
  double labelsPerSecond = 5;
};

// Simulator n listens on 127.0.0.(n + 2); parse keeps sims below 250, so the last octet stays at
// or below 251.
std::string simAddress(int n) { return "127.0.0." + std::to_string(n + 2); }

// The counters are touched only by coroutines on the single-threaded io_context, so they need no
// atomics. `ended` is set when reading fails, and it stops the sender too.
struct Page {
  explicit Page(net::io_context& ioc) : ws(ioc) {}
  websocket::stream<tcp::socket> ws;
  std::uint64_t sent = 0;
  std::uint64_t replies = 0;   // good "read" replies
  std::uint64_t errors = 0;    // anything else
  bool ended = false;
};

// False if either the TCP connect or the WebSocket handshake to /lan fails.
net::awaitable<bool> connectPage(Page& page, int port) {
  auto [ec] = co_await beast::get_lowest_layer(page.ws).async_connect(
      {net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, kTuple);
  if (ec) co_return false;
  auto [hec] = co_await page.ws.async_handshake("127.0.0.1:" + std::to_string(port), "/lan", kTuple);
  co_return !hec;
}

// A message counts as a reply only if it starts with code 200 and names "cmd":"read"; everything
// else goes to errors. consume empties the buffer so each read starts clean.
net::awaitable<void> readReplies(Page& page) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await page.ws.async_read(buffer, kTuple);
    if (ec) {
      page.ended = true;
      co_return;
    }
    std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (text.starts_with(R"({"code":200,)") && text.find(R"("cmd":"read")") != std::string_view::npos) {
      ++page.replies;
    } else {
      ++page.errors;
    }
    buffer.consume(buffer.size());
  }
}

// The device id, sim + 2, matches the --id given to simulator n in main: sim 0 gives deviceId 2 at
// 127.0.0.2.
std::string readRequest(int sim) {
  int id = sim + 2;
  return R"({"cmd":"read","deviceId":)" + std::to_string(id) + R"(,"screenId":1,"ip":")" + simAddress(sim) + R"("})";
}

// Sends one request every `interval`, to the simulators in turn, until `end`.
net::awaitable<void> sendRequests(Page& page, int sims, Clock::duration interval, Clock::time_point end,
                                  int offset) {
  net::steady_timer timer(co_await net::this_coro::executor);
  // The first send is delayed by offset/64 of an interval: with 20 pages and a 40 ms interval,
  // page 3 (offset 9) starts 5.625 ms late, which spreads the pages over the interval.
  auto next = Clock::now() + interval * offset / 64;
  // Starting i at the offset also makes pages begin at different simulators via i % sims.
  for (int i = offset; Clock::now() < end && !page.ended; ++i) {
    timer.expires_at(next);
    co_await timer.async_wait(kTuple);
    // `next` moves forward by the interval whatever the write took, so a slow write does not shift
    // the later sends.
    next += interval;
    auto [ec, n] = co_await page.ws.async_write(net::buffer(readRequest(i % sims)), kTuple);
    // A failed write ends this page's sending, and `sent` keeps its count so far.
    if (ec) co_return;
    ++page.sent;
  }
}

// The server's resident set and CPU time, from /proc.
struct ProcessFigures {
  long rssKb = 0;
  long peakRssKb = 0;
  double cpuSeconds = 0;
};

// VmRSS and VmHWM are read from /proc status in kB; atol skips the blanks after the 6-character
// label. A missing process leaves every figure at 0.
ProcessFigures figures(int pid) {
  ProcessFigures f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) f.rssKb = std::atol(line.c_str() + 6);
    if (line.starts_with("VmHWM:")) f.peakRssKb = std::atol(line.c_str() + 6);
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // Needs at least 13 fields after the name; otherwise cpuSeconds stays 0.
  if (fields.size() > 12) {
    // utime and stime are the 14th and 15th fields of the whole line.
    double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    f.cpuSeconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return f;
}

// UDP datagrams dropped in this network namespace because a socket's receive
// buffer was full (the server's, or a simulator's).
long udpReceiveBufferDrops() {
  // /proc/net/snmp has two "Udp:" lines, the column names and then their values; the first one
  // goes into names and the second into values.
  std::ifstream snmp("/proc/net/snmp");
  std::vector<std::string> names, values;
  for (std::string line; std::getline(snmp, line);) {
    if (!line.starts_with("Udp: ")) continue;
    std::istringstream fields(line.substr(5));
    auto& into = names.empty() ? names : values;
    for (std::string f; fields >> f;) into.push_back(f);
  }
  // The counter covers the whole namespace, the simulators' sockets included; 0 if the column is
  // missing.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == "RcvbufErrors") return std::atol(values[i].c_str());
  return 0;
}

// Every flag takes a value, read with atof, so a non-numeric value becomes 0 and fails the check
// below for minutes, pages, sims and rate. An unknown flag or a flag with no value fails parsing.
bool parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    double v = std::atof(argv[++i]);
    if (a == "--minutes") s.minutes = v;
    else if (a == "--pages") s.pages = static_cast<int>(v);
    else if (a == "--sims") s.sims = static_cast<int>(v);
    else if (a == "--rate") s.rate = v;
    else if (a == "--labels-per-s") s.labelsPerSecond = v;
    else return false;
  }
  // labelsPerSecond is not checked: 0 or less just turns the label poster off.
  return s.minutes > 0 && s.pages > 0 && s.sims > 0 && s.sims < 250 && s.rate > 0;
}

// Posts labels at a steady pace on its own thread; counts the answered ones.
struct LabelPoster {
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::thread thread;

  // With no rate, no thread starts; Stop then skips join because the thread is not joinable.
  void Start(int port, double perSecond) {
    if (perSecond <= 0) return;
    thread = std::thread([this, port, perSecond] {
      // One over the rate: 5 labels/s gives 200 ms.
      auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond));
      auto next = Clock::now();
      for (int i = 0; !stop; ++i) {
        std::this_thread::sleep_until(next);
        next += interval;
        // Each key soak-i is new, so every answered post should add one label, which main counts
        // afterwards. The blocking call may take longer than the interval; the fixed schedule then
        // sends the next posts back to back.
        auto r = Http(port, "POST", "/labels?key=soak-" + std::to_string(i) + "&value=device%20" + std::to_string(i));
        (r.ok && r.status == 200 ? answered : failed)++;
      }
    });
  }
  // The thread notices `stop` only after its current post finishes, so join can wait for one HTTP
  // call.
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: corvane-soak [--minutes M] [--pages N] [--sims N] [--rate REQUESTS_PER_S] "
                 "[--labels-per-s N]\n");
    return 2;
  }
  if (!IsolatedNetwork()) {
    std::fprintf(stderr, "corvane-soak: starts the server; run it inside a private network namespace "
                         "(bench/soak/run.sh)\n");
    return 2;
  }

  TempDir home;
  int port = FreeTcpPort();
  ChildProcess server(BinaryPath("corvane"), {"-port", std::to_string(port)}, {{"HOME", home.Path()}});
  if (!server.WaitForOutput("http://localhost:" + std::to_string(port), std::chrono::seconds(10))) {
    std::fprintf(stderr, "corvane-soak: the server did not start: %s\n", server.Stderr().c_str());
    return 1;
  }
  // Polls /version for about 2 s; the soak goes on even if it never answers.
  for (int i = 0; i < 100 && !Http(port, "GET", "/version").ok; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::vector<std::unique_ptr<ChildProcess>> sims;
  // Each simulator gets its own address and device id n + 2, matching readRequest.
  for (int n = 0; n < s.sims; ++n) {
    sims.push_back(std::make_unique<ChildProcess>(
        BinaryPath("corvane-devsim"), std::vector<std::string>{"--bind", simAddress(n), "--code", "2", "--id",
                                                               std::to_string(n + 2), "--screens", "1,2"}));
  }

  // Every coroutine runs on this one thread, inside the run calls below.
  net::io_context ioc(1);
  std::vector<std::unique_ptr<Page>> pages;
  for (int i = 0; i < s.pages; ++i) pages.push_back(std::make_unique<Page>(ioc));
  bool connected = true;
  // The pages connect one after another; after the first failure, && skips the rest. run returns
  // once this coroutine is done, because there is no other work.
  net::co_spawn(ioc, [&]() -> net::awaitable<void> {
    for (auto& page : pages) connected = connected && co_await connectPage(*page, port);
  }, net::detached);
  ioc.run();
  if (!connected) {
    std::fprintf(stderr, "corvane-soak: a page could not connect\n");
    return 1;
  }
  // The readers are only queued here and start at the next run call.
  for (auto& page : pages) net::co_spawn(ioc, readReplies(*page), net::detached);

  // Every simulator answers before the clock starts.
  for (int n = 0; n < s.sims; ++n) {
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
      // The warm-up request goes out through page 0 with a blocking write, then 100 ms of the loop
      // lets its reader count the reply.
      auto before = pages[0]->replies;
      pages[0]->ws.write(net::buffer(readRequest(n)));
      // run stops the io_context when it returns, and it will not run again without restart.
      ioc.restart();
      ioc.run_for(std::chrono::milliseconds(100));
      answered = pages[0]->replies > before;
    }
    if (!answered) {
      std::fprintf(stderr, "corvane-soak: simulator %s does not answer\n", simAddress(n).c_str());
      return 1;
    }
  }
  ioc.restart();
  ioc.run_for(std::chrono::milliseconds(300));  // late replies of the warm-up
  // sent needs no reset, because the warm-up writes bypass sendRequests.
  for (auto& page : pages) page->replies = page->errors = 0;

  const ProcessFigures atStart = figures(server.Pid());
  const long dropsAtStart = udpReceiveBufferDrops();
  const auto duration = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.minutes * 60));
  // Each page sends every pages/rate seconds, so together they reach the rate: 20 pages at 500/s
  // send every 40 ms each.
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.pages / s.rate));
  const auto start = Clock::now();
  const auto end = start + duration;
  std::printf("soak: %d pages, %d simulators, %.0f requests/s for %.1f min; server pid %d\n", s.pages, s.sims, s.rate,
              s.minutes, server.Pid());
  std::fflush(stdout);

  LabelPoster labels;
  labels.Start(port, s.labelsPerSecond);
  for (int i = 0; i < s.pages; ++i) {
    // Offsets i * 64 / pages spread the pages over 0..63 sixty-fourths of an interval.
    net::co_spawn(ioc, sendRequests(*pages[i], s.sims, interval, end, i * 64 / s.pages), net::detached);
  }
  // Resident memory once a minute shows whether it grows with time.
  std::vector<long> rssByMinute;
  // The loop runs a minute at a time and samples RSS in between; the last slice stops at `end` and
  // breaks before sampling, so the closing figure is atEnd.
  for (auto next = start + std::chrono::minutes(1);; next += std::chrono::minutes(1)) {
    ioc.restart();
    ioc.run_until(std::min(next, end));
    if (Clock::now() >= end) break;
    rssByMinute.push_back(figures(server.Pid()).rssKb);
  }
  labels.Stop();
  // Replies still on their way.
  ioc.restart();
  // 2 s more for replies still on their way; `seconds` includes this time and `loadSeconds` does
  // not.
  ioc.run_for(std::chrono::seconds(2));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double loadSeconds = std::chrono::duration<double>(duration).count();
  const ProcessFigures atEnd = figures(server.Pid());
  // Every answered label must be in the store.
  std::string stored = Http(port, "GET", "/labels").body;
  int labelsStored = 0;
  for (std::size_t at = 0; (at = stored.find("\"soak-", at)) != std::string::npos; ++at) ++labelsStored;

  std::uint64_t totalSent = 0;
  for (auto& page : pages) totalSent += page->sent;
  std::printf("\n%-6s %10s %10s %10s %10s %8s\n", "page", "sent", "received", "expected", "lost", "other");
  std::uint64_t totalLost = 0, totalReceived = 0;
  for (int i = 0; i < s.pages; ++i) {
    const Page& p = *pages[i];
    // The hub sends every reply to every page, so each page expects all requests sent by all
    // pages; e.g. 1000 sent and 990 received leaves 10 lost. Lost is clamped at 0.
    std::uint64_t lost = totalSent > p.replies ? totalSent - p.replies : 0;
    totalLost += lost;
    totalReceived += p.replies;
    std::printf("%-6d %10llu %10llu %10llu %10llu %8llu%s\n", i + 1, static_cast<unsigned long long>(p.sent),
                static_cast<unsigned long long>(p.replies), static_cast<unsigned long long>(totalSent),
                static_cast<unsigned long long>(lost), static_cast<unsigned long long>(p.errors),
                p.ended ? "  (connection ended)" : "");
  }
  std::printf("\nrequests sent          %llu (%.0f/s)\n", static_cast<unsigned long long>(totalSent),
              totalSent / loadSeconds);
  std::printf("replies received       %llu by all pages (%.0f WebSocket messages/s)\n",
              static_cast<unsigned long long>(totalReceived), totalReceived / loadSeconds);
  std::printf("replies lost           %llu of %llu (%.3f%%)\n", static_cast<unsigned long long>(totalLost),
              static_cast<unsigned long long>(totalSent * s.pages),
              totalSent ? 100.0 * totalLost / (totalSent * s.pages) : 0.0);
  std::printf("UDP receive drops      %ld datagrams (a full receive buffer)\n", udpReceiveBufferDrops() - dropsAtStart);
  std::printf("labels posted          %d answered, %d failed, %d in the store\n", labels.answered.load(),
              labels.failed.load(), labelsStored);
  std::printf("server resident memory %ld kB at start, %ld kB at end (peak %ld kB)\n", atStart.rssKb, atEnd.rssKb,
              atEnd.peakRssKb);
  std::printf("server resident memory by minute (kB):");
  for (long kb : rssByMinute) std::printf(" %ld", kb);
  std::printf(" %ld\n", atEnd.rssKb);
  // The CPU share is taken over the whole time, the final 2 s included.
  std::printf("server CPU time        %.1f s over %.1f s (%.0f%% of one core)\n", atEnd.cpuSeconds - atStart.cpuSeconds,
              seconds, 100.0 * (atEnd.cpuSeconds - atStart.cpuSeconds) / seconds);

  // The server is asked to stop and given 5 s; the exit status is 0 whatever the losses were.
  server.Signal(SIGTERM);
  server.Wait(std::chrono::seconds(5));
  return 0;
}
