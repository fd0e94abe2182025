/*
 * Tests how Configure chooses a port from the last-port file in the storage folder of the data
 * folder. A kept port is used only if the file holds a valid port and the portFree probe reports
 * it free; otherwise the probed free port is used. An explicit -port bypasses both the file and
 * the probe. The fixture's portFree stub records every port it is asked about and reports only
 * kBusyPort as taken, which lets tests check whether the probe was called.
 */
#include "config/config.h"
#include "config/last_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

constexpr int kPickedFreePort = 43210;
// The one port the portFree stub reports as taken.
constexpr int kBusyPort = 5556;

struct StartCase {
  const char* name;
  std::optional<std::string> kept;  // the last-port file's bytes; none: no file
  std::vector<std::string> args;
  int port;                         // the port the start settles on
};

class LastPortTest : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-lastport-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    env_.mode = "product";
    env_.freePort = [](std::error_code& ec) {
      ec.clear();
      return kPickedFreePort;
    };
    env_.homeDir = [this] { return root_.string(); };
    env_.executablePath = [this](std::error_code& ec) {
      ec.clear();
      return (root_ / "corvane").string();
    };
    env_.portFree = [this](int port) {
      // Each asked port is recorded, so a test can check whether the kept port was probed at all.
      asked_.push_back(port);
      return port != kBusyPort;
    };
  }
  void TearDown() override {
    Install(Values{});
    fs::remove_all(root_);
  }

  fs::path dataDir() const { return root_ / "Corvane.DATA"; }

  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "./corvane");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    return Configure(static_cast<int>(argv.size()), argv.data(), out, err, env_);
  }

  fs::path root_;
  Environment env_;
  std::vector<int> asked_;
};

TEST_P(LastPortTest, StartSettlesOnPort) {
  const StartCase& c = GetParam();
  if (c.kept) {
    fs::create_directories(dataDir() / "storage");
    // Written in binary mode so a "\r\n" case reaches the file unchanged.
    std::ofstream(dataDir() / "storage" / "last-port", std::ios::binary) << *c.kept;
  }
  Outcome o = run(c.args);
  ASSERT_TRUE(o.values.has_value());
  EXPECT_EQ(o.values->port, c.port);
}

// The file's bytes must be a plain decimal port with at most a line end: junk, 0, 70000, a sign or
// an empty file all fall back to the free port, and LongDigitRun shows a twelve-digit run is
// refused even though its value is 5555.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastPortTest,
    ::testing::Values(StartCase{"NoFileTakesFreePort", std::nullopt, {}, kPickedFreePort},
                      StartCase{"KeptPortFreeIsTaken", "5555\n", {}, 5555},
                      StartCase{"KeptPortWithCrLf", "5555\r\n", {}, 5555},
                      StartCase{"KeptPortWithoutLineEnd", "5555", {}, 5555},
                      StartCase{"KeptPortBusyTakesFreePort", "5556\n", {}, kPickedFreePort},
                      StartCase{"NotANumber", "abc\n", {}, kPickedFreePort},
                      StartCase{"TrailingJunk", "5555x\n", {}, kPickedFreePort},
                      StartCase{"Zero", "0\n", {}, kPickedFreePort},
                      StartCase{"TooLarge", "70000\n", {}, kPickedFreePort},
                      StartCase{"Negative", "-5\n", {}, kPickedFreePort},
                      StartCase{"Empty", "", {}, kPickedFreePort},
                      StartCase{"LongDigitRun", "000000005555\n", {}, kPickedFreePort},
                      StartCase{"ExplicitPortWins", "5555\n", {"-port", "8080"}, 8080}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LastPortTest, ExplicitPortAsksNoProbe) {
  fs::create_directories(dataDir() / "storage");
  std::ofstream(dataDir() / "storage" / "last-port") << "5555\n";
  // With -port given, the kept 5555 is not even probed.
  run({"-port", "8080"});
  EXPECT_TRUE(asked_.empty());
}

TEST_F(LastPortTest, WithoutProbeEveryStartTakesFreePort) {
  // With no probe the kept port cannot be checked, so the free port is taken even though 5555 is
  // on file.
  env_.portFree = nullptr;
  fs::create_directories(dataDir() / "storage");
  std::ofstream(dataDir() / "storage" / "last-port") << "5555\n";
  Outcome o = run({});
  ASSERT_TRUE(o.values.has_value());
  EXPECT_EQ(o.values->port, kPickedFreePort);
}

TEST_F(LastPortTest, KeptPortReadsBack) {
  KeepLastPort(dataDir().string(), 61234);
  EXPECT_EQ(ReadLastPort(dataDir().string()), 61234);
  KeepLastPort(dataDir().string(), 80);
  // The file is rewritten whole: after 61234, writing 80 must not leave trailing digits such as
  // "80234".
  EXPECT_EQ(ReadLastPort(dataDir().string()), 80) << "a shorter port replaces a longer one whole";
  EXPECT_EQ(LastPortPath(dataDir().string()), (dataDir() / "storage" / "last-port").string());
}

}  // namespace
}  // namespace corvane::config
