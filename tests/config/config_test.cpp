/*
 * Tests Configure, the startup step that parses the command line, picks the port, settles the data
 * and log folders and installs the result for Current(), and also the real HomeDir and
 * ExecutablePath look-ups, JoinOpsPath and InitVersion. ConfigureTest gives each test a fresh
 * temporary root and an Environment whose probes are lambdas, so no test touches the real home or
 * network. CommandLineTest feeds every table case through the same run helper and compares both
 * streams exactly. TearDown installs empty Values so one test's installed folders never reach the
 * next test's Current().
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>
#include <sys/stat.h>

namespace corvane::config {
namespace {

namespace fs = std::filesystem;

// The port the stubbed free-port probe returns, so a result equal to it shows the probe was used
// and not a given port.
constexpr int kFreePort = 43210;
// Handed to Configure through the Environment; -licenses must print it byte for byte.
constexpr const char* kNotices = "THIRD-PARTY NOTICES\n\nsome libraries\n";

// A fresh home and executable folder per test; the system parts are stubbed.
class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/corvane-config-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    home_ = root_ / "home";
    exe_ = root_ / "bin" / "corvane";
    fs::create_directories(home_);
    fs::create_directories(exe_.parent_path());
    // Product mode is the default here; the dev tests overwrite it before calling run.
    env_.mode = "product";
    env_.notices = kNotices;
    env_.freePort = [](std::error_code& ec) {
      ec.clear();
      return kFreePort;
    };
    // These lambdas capture this and read home_ and exe_ at call time; a test swaps a lambda
    // before run to simulate a failing look-up.
    env_.homeDir = [this] { return home_.string(); };
    env_.executablePath = [this](std::error_code& ec) {
      ec.clear();
      return exe_.string();
    };
  }
  void TearDown() override {
    // Installing empty Values before removing the root keeps Current() from pointing at a folder
    // that no longer exists.
    Install(Values{});
    fs::remove_all(root_);
  }

  Outcome run(std::vector<std::string> args) {
    // Configure sees this as argv[0], and the usage's first line is built from it, which gives
    // "Usage of ./corvane:".
    args.insert(args.begin(), "./corvane");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    // Cleared on each call, so a test that runs twice checks only the second run's output.
    out_.str("");
    err_.str("");
    return Configure(static_cast<int>(argv.size()), argv.data(), out_, err_, env_);
  }

  fs::path dataDir() const { return home_ / "Corvane.DATA"; }

  fs::path root_, home_, exe_;
  Environment env_;
  std::ostringstream out_, err_;
};

// Printed to out for -h and -help, and to err after the error line when parsing fails.
const std::string kUsage =
    "Usage of ./corvane:\n"
    "  -h, -help\n"
    "    \tprint this usage\n"
    "  -licenses\n"
    "    \tprint the licences of the third-party software inside\n"
    "  -port int\n"
    "    \tport (default: a free port, else 1323)\n"
    "  -v\tversion\n";

// Built from the same Version, GitCommit and BuildTime constants the -v path prints, so the test
// holds for any build.
std::string versionBlock() {
  return std::string("Version    | ") + Version + "\nGit Commit | " + GitCommit +
         "\nBuild Time | " + BuildTime + "\n";
}

struct ArgsCase {
  std::string name;
  std::vector<std::string> args;
  int port;         // > 0: the step succeeds with this port
  int exitStatus;   // when it does not
  std::string out;  // "VERSION", "NOTICES" and "USAGE" stand for those texts
  std::string err;  // the first line; "USAGE" follows it
};

// Makes gtest print only the case name for a failing parameter instead of a byte dump of the
// struct.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ConfigureTest, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(CommandLineTest, ParsesOrEnds) {
  const ArgsCase& c = GetParam();
  Outcome o = run(c.args);
  // A positive port marks a case that must succeed quietly: values present, that port, and nothing
  // on err.
  if (c.port > 0) {
    ASSERT_TRUE(o.values.has_value()) << err_.str();
    EXPECT_EQ(o.values->port, c.port);
    EXPECT_EQ(err_.str(), "");
    return;
  }
  EXPECT_FALSE(o.values.has_value());
  EXPECT_EQ(o.exitStatus, c.exitStatus);
  std::string out = c.out == "VERSION"   ? versionBlock()
                    : c.out == "NOTICES" ? std::string(kNotices)
                    : c.out == "USAGE"   ? kUsage
                                         : c.out;
  EXPECT_EQ(out_.str(), out);
  // A failing case expects its error line, a newline and then the whole usage, all on err.
  EXPECT_EQ(err_.str(), c.err.empty() ? "" : c.err + "\n" + kUsage);
  // Every case that ends early must leave no data folder, so folders are made only after parsing
  // succeeds.
  EXPECT_FALSE(fs::exists(dataDir())) << "no folder before the options are settled";
}

// LastPortWins shows a repeated option keeps its last value (1 then 2 gives 2);
// StopsAtFirstNonOption never reads -nope because parsing stops at "extra"; PortZero and
// PortTooLarge fix the accepted range at 1 to 65535; VersionBeforeLicenses shows -v wins whatever
// the order.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineTest,
    ::testing::Values(
        ArgsCase{"NoArguments", {}, kFreePort, 0, "", ""},
        ArgsCase{"PortSeparate", {"-port", "8080"}, 8080, 0, "", ""},
        ArgsCase{"PortEquals", {"-port=8080"}, 8080, 0, "", ""},
        ArgsCase{"PortDoubleDashSeparate", {"--port", "8080"}, 8080, 0, "", ""},
        ArgsCase{"PortDoubleDashEquals", {"--port=8080"}, 8080, 0, "", ""},
        ArgsCase{"LastPortWins", {"-port", "1", "-port", "2"}, 2, 0, "", ""},
        ArgsCase{"VersionFalseRuns", {"-v=false", "-port=9"}, 9, 0, "", ""},
        ArgsCase{"StopsAtFirstNonOption", {"-port=7", "extra", "-nope"}, 7, 0, "", ""},
        ArgsCase{"StopsAfterDoubleDash", {"--", "-nope"}, kFreePort, 0, "", ""},
        ArgsCase{"Version", {"-v"}, 0, 0, "VERSION", ""},
        ArgsCase{"VersionDoubleDash", {"--v"}, 0, 0, "VERSION", ""},
        ArgsCase{"VersionTrue", {"-v=true"}, 0, 0, "VERSION", ""},
        ArgsCase{"VersionWithPort", {"-port", "8080", "-v"}, 0, 0, "VERSION", ""},
        ArgsCase{"Licenses", {"-licenses"}, 0, 0, "NOTICES", ""},
        ArgsCase{"LicensesDoubleDash", {"--licenses"}, 0, 0, "NOTICES", ""},
        ArgsCase{"LicensesWithPort", {"-licenses", "-port=8080"}, 0, 0, "NOTICES", ""},
        ArgsCase{"LicensesFalseRuns", {"-licenses=false", "-port=9"}, 9, 0, "", ""},
        ArgsCase{"VersionBeforeLicenses", {"-licenses", "-v"}, 0, 0, "VERSION", ""},
        ArgsCase{"LicensesBadBool", {"-licenses=maybe"}, 0, 2, "",
                 "invalid boolean value \"maybe\" for -licenses: parse error"},
        ArgsCase{"HelpShort", {"-h"}, 0, 0, "USAGE", ""},
        ArgsCase{"HelpLong", {"-help"}, 0, 0, "USAGE", ""},
        ArgsCase{"HelpDoubleDash", {"--help"}, 0, 0, "USAGE", ""},
        ArgsCase{"UnknownOption", {"-x"}, 0, 2, "", "flag provided but not defined: -x"},
        ArgsCase{"UnknownAfterGood", {"-port=1", "--verbose"}, 0, 2, "",
                 "flag provided but not defined: -verbose"},
        ArgsCase{"PortNotANumber", {"-port", "abc"}, 0, 2, "",
                 "invalid value \"abc\" for flag -port: parse error"},
        ArgsCase{"PortTrailingGarbage", {"-port=80x"}, 0, 2, "",
                 "invalid value \"80x\" for flag -port: parse error"},
        ArgsCase{"PortEmpty", {"-port="}, 0, 2, "",
                 "invalid value \"\" for flag -port: parse error"},
        ArgsCase{"PortTooLarge", {"-port", "65536"}, 0, 2, "",
                 "invalid value \"65536\" for flag -port: value out of range"},
        ArgsCase{"PortZero", {"-port=0"}, 0, 2, "",
                 "invalid value \"0\" for flag -port: value out of range"},
        ArgsCase{"PortNegative", {"-port", "-1"}, 0, 2, "",
                 "invalid value \"-1\" for flag -port: value out of range"},
        ArgsCase{"PortMissingValue", {"-port"}, 0, 2, "", "flag needs an argument: -port"},
        ArgsCase{"VersionBadBool", {"-v=maybe"}, 0, 2, "",
                 "invalid boolean value \"maybe\" for -v: parse error"},
        ArgsCase{"TripleDash", {"---port=1"}, 0, 2, "", "bad flag syntax: ---port=1"}),
    [](const auto& info) { return info.param.name; });

// In product mode the data folder sits under the stubbed home, its log folder is made, no origin
// is allowed and nothing is printed.
TEST_F(ConfigureTest, ProductSettlesFoldersQuietly) {
  Outcome o = run({});
  ASSERT_TRUE(o.values.has_value());
  EXPECT_EQ(o.values->dataDir, dataDir().string());
  EXPECT_EQ(o.values->logPath, (dataDir() / "log" / "Corvane.log").string());
  EXPECT_TRUE(fs::is_directory(dataDir() / "log"));
  // Only the folder is created; the log file appears on its first write.
  EXPECT_FALSE(fs::exists(o.values->logPath)) << "the log file waits for its first line";
  EXPECT_TRUE(o.values->allowedOrigins.empty());
  EXPECT_FALSE(o.values->dev);
  EXPECT_EQ(out_.str(), "");
  // Configure installs what it returns, so Current() agrees with the outcome without a separate
  // Install call.
  EXPECT_EQ(Current().dataDir, o.values->dataDir) << "the settled values are installed";
  EXPECT_EQ(Current().port, kFreePort);
}

TEST_F(ConfigureTest, DevPrintsWorkdirAndAllowsAnyOrigin) {
  env_.mode = "dev";
  Outcome o = run({});
  ASSERT_TRUE(o.values.has_value());
  // Dev mode announces the data folder on out, one line ending in a newline.
  EXPECT_EQ(out_.str(), "-> workdir " + dataDir().string() + "\n");
  EXPECT_EQ(o.values->allowedOrigins, std::vector<std::string>{"*"});
  EXPECT_TRUE(o.values->dev);
}

TEST_F(ConfigureTest, OnlyExactDevIsDev) {
  // The mode string is compared exactly, so a different case, a longer word or an empty string all
  // count as product.
  for (std::string_view mode : {"Dev", "development", "", "product"}) {
    env_.mode = mode;
    Outcome o = run({});
    ASSERT_TRUE(o.values.has_value());
    EXPECT_FALSE(o.values->dev) << mode;
    EXPECT_TRUE(o.values->allowedOrigins.empty()) << mode;
    EXPECT_EQ(out_.str(), "") << mode;
  }
}

TEST_F(ConfigureTest, MissingHomeFallsBackToExecutableFolder) {
  // An empty home string stands for no home; the data folder then goes beside the executable.
  env_.homeDir = [] { return std::string(); };
  Outcome o = run({});
  ASSERT_TRUE(o.values.has_value());
  fs::path beside = exe_.parent_path() / "Corvane.DATA";
  EXPECT_EQ(o.values->dataDir, beside.string());
  EXPECT_EQ(o.values->logPath, (beside / "log" / "Corvane.log").string());
  EXPECT_TRUE(fs::is_directory(beside / "log"));
}

TEST_F(ConfigureTest, FreePortFailureUsesFallback) {
  env_.freePort = [](std::error_code& ec) {
    // The probe reports failure through ec; the 0 it returns must not be used as a port.
    ec = std::make_error_code(std::errc::address_not_available);
    return 0;
  };
  Outcome o = run({});
  ASSERT_TRUE(o.values.has_value());
  EXPECT_EQ(o.values->port, 1323);

  // A second run in the same test: the usage text is the same whether or not the probe failed.
  run({"-h"});
  EXPECT_EQ(out_.str(), kUsage) << "the usage does not depend on the probe";
}

// The usage names every option the parser takes and no port number: the port
// found at one start says nothing about the next.
TEST_F(ConfigureTest, UsageListsEveryOptionAndNoPortNumber) {
  run({"-h"});
  const std::string usage = out_.str();
  for (std::string_view option : {"  -h, -help\n", "  -licenses\n", "  -port int\n", "  -v\t"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option << " missing from\n" << usage;
  }
  EXPECT_NE(usage.find("a free port"), std::string::npos) << usage;
  // The probe's 43210 must not appear, so help text never advertises a port that may be taken at
  // the next start.
  EXPECT_EQ(usage.find(std::to_string(kFreePort)), std::string::npos) << usage;
}

TEST_F(ConfigureTest, UnknownExecutablePathEndsStartup) {
  // The home lookup still works here, yet the start must end, so Configure needs the executable
  // path on every start.
  env_.executablePath = [](std::error_code& ec) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::string();
  };
  Outcome o = run({});
  EXPECT_FALSE(o.values.has_value());
  EXPECT_NE(o.exitStatus, 0);
  EXPECT_NE(err_.str(), "");
  // The failure comes before any folder is made under the home.
  EXPECT_FALSE(fs::exists(dataDir()));
}

// The real look-ups: $HOME first, then the password database; the running binary.
TEST_F(ConfigureTest, RealHomeAndExecutable) {
  const char* old = std::getenv("HOME");
  // getenv's pointer can be invalidated by the setenv below, so the old value is copied into a
  // string first.
  std::string saved = old ? old : "";
  ::setenv("HOME", home_.c_str(), 1);
  EXPECT_EQ(HomeDir(), home_.string());
  ::unsetenv("HOME");
  // With HOME unset, HomeDir must fall back to the password database and still return a non-empty
  // path.
  std::string fromPasswd = HomeDir();
  // HOME is restored only if it was set before; a test run without HOME leaves it unset.
  if (old) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_FALSE(fromPasswd.empty()) << "the password database knows our home";

  std::error_code ec;
  std::string exe = ExecutablePath(ec);
  EXPECT_FALSE(ec) << ec.message();
  // Only the file name is compared with /proc/self/exe, which ties this check to Linux.
  EXPECT_EQ(fs::path(exe).filename(), fs::path(fs::read_symlink("/proc/self/exe")).filename());
  EXPECT_TRUE(fs::path(exe).is_absolute());
}

TEST_F(ConfigureTest, JoinOpsPathMakesFolderNotFile) {
  Values v;
  v.dataDir = (root_ / "deep" / "Corvane.DATA").string();
  Install(v);
  // A fixed umask of 022 makes the 0755 expected below hold whatever the caller's mask was; it is
  // put back right after.
  mode_t oldMask = ::umask(022);
  std::string path = JoinOpsPath("storage", "labels.json");
  ::umask(oldMask);

  fs::path folder = root_ / "deep" / "Corvane.DATA" / "storage";
  EXPECT_EQ(path, (folder / "labels.json").string());
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755));
  // JoinOpsPath makes the folder only; the file named in it is left for its writer.
  EXPECT_FALSE(fs::exists(folder / "labels.json"));
  // A second call on a folder that exists returns the same path and does not fail.
  EXPECT_EQ(JoinOpsPath("storage", "labels.json"), path) << "an existing folder is fine";
}

TEST_F(ConfigureTest, JoinOpsPathIgnoresFolderFailure) {
  Values v;
  // The data folder is set to a path that will be a regular file, so making the log folder under
  // it cannot succeed.
  v.dataDir = (root_ / "file").string();
  Install(v);
  fs::create_directories(root_);
  { std::ofstream(root_ / "file") << "x"; }
  // The folder failure is swallowed: the joined path comes back as if the folder had been made.
  EXPECT_EQ(JoinOpsPath("log", "Corvane.log"), (root_ / "file" / "log" / "Corvane.log").string());
}

TEST(InitVersion, ThreeAlignedLines) {
  std::ostringstream out;
  InitVersion(out);
  // The labels are padded to one width so the three separators line up.
  EXPECT_EQ(out.str(), std::string("Version    | ") + Version + "\n" +
                           "Git Commit | " + GitCommit + "\n" + "Build Time | " + BuildTime + "\n");
}

}  // namespace
}  // namespace corvane::config
