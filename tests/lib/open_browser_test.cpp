/*
 * Runs Openbrowser against a fake xdg-open script that sits alone on PATH, so no real browser can
 * start. The fixture gives each test a scratch folder, swaps PATH for it, and restores both
 * afterwards. The script reports its argument, its standard input and output, whether a chosen
 * descriptor was inherited, and its session id. The test polls for that report and checks it.
 */
#include "lib/open_browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// PATH holds only a folder with a fake xdg-open, so no real browser can start.
// The fake records its argument and how it was started.
class OpenBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, giving each test its own folder under /tmp.
    char tmpl[] = "/tmp/corvane-browser-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    report_ = root_ / "report";
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(root_);
  }

  void writeFakeOpener(int watchedFd) {
    fs::path script = bin_ / "xdg-open";
    // The script calls its tools by absolute path because PATH holds only the fake's folder. Field
    // 6 of /proc/$$/stat is the session id. The report is written to a .tmp file and then renamed,
    // so waitForReport never reads it half-written.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "url=$1\n"
                          << "in=$(/usr/bin/readlink /proc/$$/fd/0)\n"
                          << "out=$(/usr/bin/readlink /proc/$$/fd/1)\n"
                          << "fd=closed; [ -e /proc/$$/fd/" << watchedFd << " ] && fd=open\n"
                          << "set -- $(/usr/bin/cat /proc/$$/stat)\n"
                          << "r=" << report_.string() << ".tmp\n"
                          << "printf 'url=%s\\nstdin=%s\\nstdout=%s\\nfd=%s\\nsid=%s\\n' "
                          << "\"$url\" \"$in\" \"$out\" \"$fd\" \"$6\" > \"$r\"\n"
                          << "/usr/bin/mv \"$r\" " << report_.string() << "\n";
    fs::permissions(script, fs::perms(0755));
  }

  // The fake's report, once it has written it (it runs detached from us).
  std::string waitForReport() {
    // Polls every 10 ms for up to five seconds. If no report appears, the stream opens nothing and
    // an empty string comes back, which fails the checks that follow.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(report_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(report_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_, bin_, report_;
  std::string oldPath_;
};

TEST_F(OpenBrowserTest, StartsOpenerDetachedWithTheUrl) {
  // A descriptor without close-on-exec, like a listening socket of ours.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  ASSERT_LT(leaky, 10);
  writeFakeOpener(leaky);

  Openbrowser("http://localhost:43210");
  ::close(leaky);

  std::string report = waitForReport();
  EXPECT_NE(report.find("url=http://localhost:43210\n"), std::string::npos) << report;
  EXPECT_NE(report.find("stdin=/dev/null\n"), std::string::npos) << report;
  EXPECT_NE(report.find("stdout=/dev/null\n"), std::string::npos) << report;
  EXPECT_NE(report.find("fd=closed\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("sid=" + std::to_string(::getsid(0)) + "\n"), std::string::npos)
      << "the opener runs in a session of its own: " << report;
  // Nothing of it is left for us to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(OpenBrowserTest, MissingOpenerIsIgnored) {
  Openbrowser("http://localhost:1");
  // waitpid returning -1 shows that no child is left, so even a failed start leaves nothing
  // behind.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_FALSE(fs::exists(report_));
}

}  // namespace
}  // namespace corvane::lib
