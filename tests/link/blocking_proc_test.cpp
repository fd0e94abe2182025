// The server's one I/O thread never waits on a serial line's drain or on the
// disk: with both held (support/slow_io/), every other request is answered
// while they wait, and the link and the saves keep their order.
#include "support/server.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file whose creation lets the held calls go.
class Gate {
 public:
  explicit Gate(const TempDir& dir) : path_(dir.Path() + "/gate") {}
  const std::string& Path() const { return path_; }
  void Open() const { std::ofstream(path_) << "open"; }

 private:
  std::string path_;
};

class Pty {
 public:
  Pty() {
    char name[128] = {};
    int slave = -1;
    EXPECT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0) << std::strerror(errno);
    ::close(slave);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    name_ = name;
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& Name() const { return name_; }

  // Waits for `count` bytes written by the server; false on time-out.
  bool Take(std::size_t count, std::chrono::milliseconds timeout) {
    std::size_t got = 0;
    auto deadline = Clock::now() + timeout;
    while (got < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[256];
      ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got));
      if (n < 0 && errno == EIO) {  // the server has not opened it yet
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int master_ = -1;
  std::string name_;
};

constexpr const char* kRead = R"({"cmd":"read","deviceId":1,"screenId":0})";
constexpr std::size_t kReadFrame = 11;

TEST(BlockingCallsProcTest, AHeldSerialDrainLeavesOtherRequestsServedAndStillPacesTheLink) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir gates;
  Gate drained(gates);
  auto server = StartServer("corvane", "", SlowIoEnv({{"CORVANE_DRAIN_GATE", drained.Path()}}));
  Pty pty;
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server.port, "/rs422?name=" + pty.Name() + "&baudRate=9600"));

  ASSERT_TRUE(page.Send(kRead));
  ASSERT_TRUE(pty.Take(kReadFrame, 5s)) << "the request did not reach the line";
  // The link now waits for the line to drain, and goes on waiting: the
  // server answers all the same.
  EXPECT_EQ(Http(server.port, "GET", "/version").status, 200);
  EXPECT_EQ(Http(server.port, "GET", "/labels").status, 200);

  // The next request waits for the drain of the one before.
  ASSERT_TRUE(page.Send(kRead));
  EXPECT_FALSE(pty.Take(kReadFrame, 300ms)) << "a write went out before the drain of the one before";
  drained.Open();
  EXPECT_TRUE(pty.Take(kReadFrame, 5s));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BlockingCallsProcTest, AHeldLabelSaveLeavesOtherRequestsServedAndKeepsEveryLabel) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  TempDir gates;
  Gate synced(gates);
  // The labels and presets files already there: start-up saves nothing.
  std::filesystem::create_directories(home.Path() + "/Corvane.DATA/storage");
  std::ofstream(home.Path() + "/Corvane.DATA/storage/labels.json") << "{}";
  std::ofstream(home.Path() + "/Corvane.DATA/storage/presets.json") << R"({"presets":[]})";
  auto server = StartServer("corvane", home.Path(), SlowIoEnv({{"CORVANE_FSYNC_GATE", synced.Path()}}));

  // The save's flush waits for the gate; the answer waits for the save.
  auto post = std::async(std::launch::async, [&] { return Http(server.port, "POST", "/labels?key=a&value=1"); });
  EXPECT_EQ(post.wait_for(300ms), std::future_status::timeout) << "answered before the label was on disk";
  EXPECT_EQ(Http(server.port, "GET", "/version").status, 200);
  EXPECT_EQ(Http(server.port, "GET", "/labels").body, "{\"data\":{\"a\":\"1\"},\"message\":\"OK\"}\n");
  synced.Open();
  HttpResult saved = post.get();
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "{\"message\":\"OK\"}\n");

  // A storm: each answer comes after its label is on disk, and the last file
  // holds them all.
  const std::string file = home.Path() + "/Corvane.DATA/storage/labels.json";
  std::vector<std::future<bool>> storm;
  for (int i = 0; i < 8; ++i) {
    storm.push_back(std::async(std::launch::async, [&, i] {
      const std::string key = "k" + std::to_string(i);
      HttpResult r = Http(server.port, "POST", "/labels?key=" + key + "&value=" + std::to_string(i));
      return r.status == 200 && readFile(file).find("\"" + key + "\"") != std::string::npos;
    }));
  }
  for (auto& f : storm) EXPECT_TRUE(f.get()) << "a label was answered before it was on disk";
  EXPECT_EQ(readFile(file),
            R"({"labels":{"a":"1","k0":"0","k1":"1","k2":"2","k3":"3","k4":"4","k5":"5","k6":"6","k7":"7"}})");
}

}  // namespace
}  // namespace corvane::testsupport
