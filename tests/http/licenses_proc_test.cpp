// The notices the real binary carries: printed by -licenses and served by
// GET /licenses, the same text both ways.
#include "support/server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

// Drops every carriage return, so notices printed with CRLF line ends compare equal to LF text;
// both the printed and the served text pass through it before they are compared.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Reads only the first line of the VERSION file two folders above the test data; if the file
// cannot be opened, getline leaves the string empty and the heading search then looks for "Corvane
// for ".
std::string versionFile() {
  std::ifstream in(std::string(CORVANE_TESTDATA) + "/../../VERSION");
  std::string version;
  std::getline(in, version);
  return version;
}

// Runs the binary with -licenses under a fresh empty HOME and checks that it exits with 0 within
// 10 s, writes nothing to stderr and creates nothing in HOME. These checks are EXPECTs, so the
// text is still returned for the caller's own checks.
std::string printedNotices() {
  TempDir home;
  ChildProcess p(BinaryPath("corvane"), {"-licenses"}, {{"HOME", home.Path()}});
  EXPECT_EQ(p.Wait(10s), 0);
  EXPECT_EQ(p.Stderr(), "");
  EXPECT_TRUE(std::filesystem::is_empty(home.Path())) << "no folder for a printing option";
  return withoutCarriageReturns(p.Stdout());
}

TEST(LicensesProcTest, OptionPrintsTheNoticesOfTheLibrariesAndTheWebApp) {
  std::string text = printedNotices();
  // rfind starting at 0 can only match at position 0, so this asserts that the text begins with
  // the heading.
  ASSERT_EQ(text.rfind("THIRD-PARTY NOTICES\n", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("Corvane " + versionFile() + " for "), std::string::npos) << text.substr(0, 300);
  // What both platforms link, and the packages the app cannot do without.
  for (const char* part : {"\nLibrary: Boost 1.81", "\nLibrary: fmt\n", "\nLibrary: spdlog\n",
                           "\nPackage: vue ", "\nPackage: ant-design-vue ", "\nPackage: vue-i18n ",
                           "Boost Software License - Version 1.0", "Permission is hereby granted"}) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part;
  }
}

class LicensesRouteProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer();
  }
  RunningServer server_;
};

TEST_F(LicensesRouteProcTest, ServesTheTextTheOptionPrints) {
  auto res = Http(server_.port, "GET", "/licenses");
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers["content-type"], "text/plain; charset=utf-8");
  // The body must equal what a separate -licenses run prints, once carriage returns are dropped
  // from both.
  EXPECT_EQ(withoutCarriageReturns(res.body), printedNotices());
}

TEST_F(LicensesRouteProcTest, ForeignHostIsRefused) {
  // The Host header names a different host with the server's own port; the 403 reply must carry
  // none of the notice text.
  std::string foreign = "rebound.example:" + std::to_string(server_.port);
  auto res = Http(server_.port, "GET", "/licenses", "", {{"Host", foreign}});
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body.find("NOTICES"), std::string::npos);
}

}  // namespace
}  // namespace corvane::testsupport
