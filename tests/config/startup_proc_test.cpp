// The command line of the real binary.
#include "support/server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

TEST(StartupProcTest, VersionBlockAndNoFolders) {
  TempDir home;
  ChildProcess p(BinaryPath("corvane"), {"-v"}, {{"HOME", home.Path()}});
  ASSERT_EQ(p.Wait(5s), 0);
  const std::string eol = ServerLineEnd();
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
  std::string all = p.Stdout() + p.Stderr();
  EXPECT_NE(all.find("Usage of "), std::string::npos) << all;
  EXPECT_NE(all.find("-port"), std::string::npos) << all;
}

TEST(StartupProcTest, ProductPrintsOnlyTheBanner) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer();
  auto out = server.process->Stdout();
  EXPECT_EQ(out.rfind("#=", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
  EXPECT_TRUE(std::filesystem::exists(server.home->Path() + "/Corvane.DATA/storage/labels.json"));
  EXPECT_TRUE(std::filesystem::is_directory(server.home->Path() + "/Corvane.DATA/log"));
}

}  // namespace
}  // namespace corvane::testsupport
