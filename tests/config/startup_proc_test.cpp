// The command line of the real binary.
#include "support/server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

// The -v output must be exactly three lines, each ended by ServerLineEnd(), and HOME must still be
// empty afterwards, so printing the version creates no data folders.
TEST(StartupProcTest, VersionBlockAndNoFolders) {
  TempDir home;
  ChildProcess p(BinaryPath("corvane"), {"-v"}, {{"HOME", home.Path()}});
  ASSERT_EQ(p.Wait(5s), 0);
  const std::string eol = ServerLineEnd();
  // regex_match must match all of stdout, so an extra or missing line fails the test.
  std::regex block("Version    \\| 1\\.0\\.15" + eol +
                   "Git Commit \\| [0-9a-f]{40}" + eol +
                   "Build Time \\| \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}" + eol);
  EXPECT_TRUE(std::regex_match(p.Stdout(), block)) << p.Stdout();
  EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
}

struct BadArgs {
  const char* name;
  std::vector<std::string> args;
};

class BadCommandLineTest : public testing::TestWithParam<BadArgs> {};

// Each bad command line must exit with status 2, print usage on stderr only, and leave HOME
// untouched.
TEST_P(BadCommandLineTest, ExitsTwoWithUsage) {
  TempDir home;
  ChildProcess p(BinaryPath("corvane"), GetParam().args, {{"HOME", home.Path()}});
  ASSERT_EQ(p.Wait(5s), 2);
  EXPECT_NE(p.Stderr().find("Usage of "), std::string::npos) << p.Stderr();
  EXPECT_EQ(p.Stdout(), "");
  EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
}

INSTANTIATE_TEST_SUITE_P(Args, BadCommandLineTest,
                         testing::Values(BadArgs{"unknown_option", {"-x"}},
                                         BadArgs{"port_not_a_number", {"-port", "abc"}},
                                         BadArgs{"port_missing_value", {"-port"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartupProcTest, HelpExitsZero) {
  TempDir home;
  ChildProcess p(BinaryPath("corvane"), {"-h"}, {{"HOME", home.Path()}});
  ASSERT_EQ(p.Wait(5s), 0);
  // Both streams are searched, so the test passes whichever stream the usage goes to.
  std::string all = p.Stdout() + p.Stderr();
  EXPECT_NE(all.find("Usage of "), std::string::npos) << all;
  EXPECT_NE(all.find("-port"), std::string::npos) << all;
}

TEST(StartupProcTest, ProductPrintsOnlyTheBanner) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer();
  auto out = server.process->Stdout();
  // Stdout must start with "#=" and hold exactly seven newlines. Storage and log folders must also
  // appear under the server's HOME.
  EXPECT_EQ(out.rfind("#=", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
  EXPECT_TRUE(std::filesystem::exists(server.home->Path() + "/Corvane.DATA/storage/labels.json"));
  EXPECT_TRUE(std::filesystem::is_directory(server.home->Path() + "/Corvane.DATA/log"));
}

// Starts corvane without -port in home and gives the port its banner names
// (0 when none shows); the process is left in `out`.
int startWithoutPort(const std::string& home, std::unique_ptr<ChildProcess>& out) {
  out = std::make_unique<ChildProcess>(BinaryPath("corvane"), std::vector<std::string>{}, std::map<std::string, std::string>{{"HOME", home}});
  out->WaitForOutput("http://localhost:", 10s);
  std::smatch m;
  std::string text;
  // After the first wait, stdout is polled up to 100 times, 20 ms apart, for the banner's link
  // line.
  for (int i = 0; i < 100; ++i) {
    text = out->Stdout();
    static const std::regex link("->  http://localhost:(\\d+)\\s");
    if (std::regex_search(text, m, link)) {
      // The banner comes right before listening; wait until the port answers.
      int port = std::stoi(m[1]);
      // Up to 100 GET /version tries, 20 ms apart. The port is returned even if none answers, so
      // the callers' own Http checks fail then.
      for (int j = 0; j < 100 && !Http(port, "GET", "/version").ok; ++j) std::this_thread::sleep_for(20ms);
      return port;
    }
    std::this_thread::sleep_for(20ms);
  }
  // A return of 0 is what the callers' ASSERT_NE checks treat as "no banner".
  ADD_FAILURE() << "no banner: " << text << out->Stderr();
  return 0;
}

void stopAndWait(ChildProcess& p) {
  p.RequestStop();
  // The expectation needs Wait to yield an exit status within ten seconds of the stop request.
  EXPECT_TRUE(p.Wait(10s).has_value());
}

// A restart without -port keeps the address that open tabs still name.
TEST(StartupProcTest, RestartWithoutPortKeepsThePort) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  std::unique_ptr<ChildProcess> p;
  int first = startWithoutPort(home.Path(), p);
  ASSERT_NE(first, 0);
  ASSERT_TRUE(Http(first, "GET", "/version").ok);
  stopAndWait(*p);

  int second = startWithoutPort(home.Path(), p);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(Http(second, "GET", "/version").ok);
  stopAndWait(*p);
}

// The previous port in other hands: the start takes another free port.
TEST(StartupProcTest, RestartWhenThePortIsTakenTakesAnother) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  std::unique_ptr<ChildProcess> p;
  int first = startWithoutPort(home.Path(), p);
  ASSERT_NE(first, 0);
  stopAndWait(*p);

  // The socket binds the first run's port on every interface and listens, so the restart cannot
  // take that port. SO_REUSEADDR lets this bind succeed while the old server's connections may
  // still sit in TIME_WAIT.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(first));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  int one = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  int second = startWithoutPort(home.Path(), p);
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Http(second, "GET", "/version").ok);
  stopAndWait(*p);
  ::close(holder);
}

}  // namespace
}  // namespace corvane::testsupport
