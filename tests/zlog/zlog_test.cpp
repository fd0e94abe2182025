/*
 * Checks the zlog logger's line layout, time stamp, start-up configuration, file sink and fatal
 * exit. LayoutTest calls ZLogger::Format directly from a table of cases and compares everything
 * after the stamp. withoutTime first checks the stamp's shape, and the time test pins TZ to check
 * the stamp's value. InitTest and its parameterised child drive the process-wide Logger through
 * Init with a temporary log path, then reset it with StartupOptions so global state does not carry
 * from one test to the next. The other tests use local ZLogger objects to check the unconfigured
 * stderr path, a rotating file that refuses an oversized line, and that Fatal exits with status 1.
 */
#include "zlog/zlog.h"

#include "zlog/rotate.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <stdlib.h>

namespace corvane::zlog {
namespace {

namespace fs = std::filesystem;

// Length of the bracketed stamp, 21 characters: two brackets, a ten-character date, a space and an
// eight-character time. The tab after it is not counted.
constexpr std::size_t kTimeLen = std::string_view("[2025-08-22 08:52:33]").size();

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string readLog(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drops the bracketed time after checking its shape.
std::string withoutTime(const std::string& line) {
  static const std::regex time(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\t)");
  EXPECT_TRUE(std::regex_search(line, time)) << line;
  // This uses EXPECT rather than ASSERT, so a malformed stamp is reported but the cut still
  // happens. The +1 also drops the tab that follows the stamp.
  return line.substr(kTimeLen + 1);
}

// Threshold Debug lets every level through, and the sink accepts and discards each line, so a test
// can call Format or the level methods without any output.
ZLogger loggerFor(bool dev) {
  ZLogger l;
  l.Configure(Options{.dev = dev, .threshold = Level::Debug, .sink = [](std::string_view) { return true; }});
  return l;
}

struct Layout {
  std::string name;
  bool dev;
  Level level;
  std::string msg;
  std::vector<Field> fields;
  std::string expected;  // after the time; "@" stands for this file's short position
};

// Makes gtest show a failing case by its name instead of dumping its fields.
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(LayoutTest, LineIsExact) {
  const Layout& c = GetParam();
  ZLogger l = loggerFor(c.dev);
  // The location is captured on this very line, so each expected "@" becomes "zlog/zlog_test.cpp:"
  // followed by this line's number.
  auto loc = std::source_location::current();
  std::string line;
  // Format takes its fields as a braced list, so the vector's elements are spelled out here. The
  // table holds at most two fields, and the default branch would silently drop a third.
  switch (c.fields.size()) {
    case 0: line = l.Format(c.level, c.msg, {}, loc); break;
    case 1: line = l.Format(c.level, c.msg, {c.fields[0]}, loc); break;
    default: line = l.Format(c.level, c.msg, {c.fields[0], c.fields[1]}, loc); break;
  }
  std::string expected = c.expected;
  if (auto at = expected.find('@'); at != std::string::npos) {
    expected.replace(at, 1, "zlog/zlog_test.cpp:" + std::to_string(loc.line()));
  }
  EXPECT_EQ(withoutTime(line), expected);
}

// Expected in compact form with its keys in insertion order, while the outer field list uses ", "
// and ": " as separators.
const boost::json::value kRecord = {{"ID", "COM3"}, {"length", 5}, {"data", "AQID"}};

INSTANTIATE_TEST_SUITE_P(
    Lines, LayoutTest,
    ::testing::Values(
        Layout{"ProductErrorNoFields", false, Level::Error, "udp Read failed", {},
               "ERROR\tudp Read failed\n"},
        Layout{"ProductWarnTwoFields", false, Level::Warn, "UDP Recive",
               {Str("IP", "10.0.0.7"), Int("length", -12)},
               "WARN\tUDP Recive\t{\"IP\": \"10.0.0.7\", \"length\": -12}\n"},
        Layout{"ProductRecordIsCompactJson", false, Level::Error, "bad", {Any("rec", kRecord)},
               "ERROR\tbad\t{\"rec\": {\"ID\":\"COM3\",\"length\":5,\"data\":\"AQID\"}}\n"},
        Layout{"TextValuesAreEscapedMessageKeepsQuotes", false, Level::Warn, "/labels?a=\"b\"\tc",
               {Str("call", "say \"hi\"\n\\ é")},
               "WARN\t/labels?a=\"b\"\\tc\t{\"call\": \"say \\\"hi\\\"\\n\\\\ é\"}\n"},
        // A request's text must not act on the console that shows the line:
        // C0, DEL, C1 (as UTF-8 and as a bare byte) and stray bytes.
        Layout{"ControlsInTheMessageAreEscaped", false, Level::Warn, "/x\x1b[2J\r\nFAKE\x7f\xc2\x9b" "1m",
               {},
               "WARN\t/x\\u001b[2J\\r\\nFAKE\\u007f\\u009b1m\n"},
        Layout{"ControlsInValuesAreEscaped", true, Level::Warn, "w",
               {Str("Host", "a\xc2\x9b[31m\x7f\x9b\xff\x1b"), Str("Path", "/\xc3\xa9\xe6\x97\xa5\xc2\xa0")},
               "\x1b[33mWARN\x1b[0m\t@\tw\t{\"Host\": \"a\\u009b[31m\\u007f\\u009b\\u00ff\\u001b\", "
               "\"Path\": \"/\xc3\xa9\xe6\x97\xa5\xc2\xa0\"}\n"},
        Layout{"TruncatedSequenceIsEscaped", false, Level::Warn, "w", {Str("v", "a\xe6\x97")},
               "WARN\tw\t{\"v\": \"a\\u00e6\\u0097\"}\n"},
        Layout{"LongValueIsCut", false, Level::Warn, "w", {Str("Path", std::string(1000, 'p'))},
               "WARN\tw\t{\"Path\": \"" + std::string(300, 'p') + "\u2026(+700 bytes)\"}\n"},
        Layout{"LongMessageIsCut", false, Level::Warn, std::string(400, 'm'), {},
               "WARN\t" + std::string(300, 'm') + "\u2026(+100 bytes)\n"},
        Layout{"CutNeverSplitsACharacter", false, Level::Warn, "w",
               {Str("v", std::string(299, 'x') + "\xc3\xa9yz")},
               "WARN\tw\t{\"v\": \"" + std::string(299, 'x') + "\u2026(+4 bytes)\"}\n"},
        Layout{"DevDebugOneField", true, Level::Debug, "UDP Send", {Str("IP", "10.0.0.7")},
               "\x1b[35mDEBUG\x1b[0m\t@\tUDP Send\t{\"IP\": \"10.0.0.7\"}\n"},
        Layout{"DevInfoNoTrailingTab", true, Level::Info, "Server start", {},
               "\x1b[34mINFO\x1b[0m\t@\tServer start\n"},
        Layout{"DevWarn", true, Level::Warn, "w", {}, "\x1b[33mWARN\x1b[0m\t@\tw\n"},
        Layout{"DevError", true, Level::Error, "e", {}, "\x1b[31mERROR\x1b[0m\t@\te\n"},
        Layout{"DevFatal", true, Level::Fatal, "f", {}, "\x1b[31mFATAL\x1b[0m\t@\tf\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ZlogTime, IsLocalTimeOfTheCall) {
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "XYZ-05:30", 1);  // fixed offset, five and a half hours east of UTC
  ::tzset();

  ZLogger l = loggerFor(false);
  // The clock is read before and after the call because a second may tick over between them; the
  // stamp must match one of the two.
  std::time_t before = std::time(nullptr);
  std::string line = l.Format(Level::Warn, "m", {}, std::source_location::current());
  std::time_t after = std::time(nullptr);

  // TZ is restored straight after the call, before any check, so a failure cannot leave the
  // shifted zone in place for later tests.
  if (oldTz) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();

  // Builds the expected stamp without the zone database: it adds the fixed 5 h 30 min offset and
  // formats the result as UTC.
  auto shifted = [](std::time_t t) {
    t += 5 * 3600 + 30 * 60;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "[%Y-%m-%d %H:%M:%S]", &tm);
    return std::string(buf);
  };
  std::string stamp = line.substr(0, kTimeLen);
  EXPECT_TRUE(stamp == shifted(before) || stamp == shifted(after)) << stamp;
}

// The process-wide logger as start-up builds it, restored after each test.
class InitTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so each test gets its own root. The log sits under two
  // directories that do not exist yet, and the product case finds the file there, so writing
  // creates them.
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-zlog-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    logPath_ = root_ / "Corvane.DATA" / "log" / "Corvane.log";
  }
  void TearDown() override {
    // Returns the process-wide Logger to its start-up configuration so later tests see the same
    // state, whatever Init set.
    Logger.Configure(StartupOptions());
    fs::remove_all(root_);
  }
  fs::path root_, logPath_;
};

struct ModeCase {
  std::string name;
  std::string mode;
  bool dev;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class InitModeTest : public InitTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InitModeTest, DestinationAndThresholdFollowMode) {
  const ModeCase& c = GetParam();
  Init(c.mode, logPath_.string());

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Logger.Debug("debug line");
  Logger.Info("Server start");
  // Stdout is read after DEBUG and INFO, and the file's existence is noted at that point; capture
  // then restarts for WARN. Stderr stays captured throughout and must be empty.
  std::string stdoutBeforeWarn = ::testing::internal::GetCapturedStdout();
  bool fileBeforeWarn = fs::exists(logPath_);
  ::testing::internal::CaptureStdout();
  Logger.Warn("warn line", {Int("n", 1)});
  std::string out = stdoutBeforeWarn + ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "");
  // Dev mode prints every level to stdout and never creates the file. Product mode prints nothing,
  // drops DEBUG and INFO, and writes WARN as the file's only line.
  if (c.dev) {
    EXPECT_NE(out.find("\x1b[35mDEBUG\x1b[0m\tzlog/zlog_test.cpp:"), std::string::npos) << out;
    EXPECT_NE(out.find("\tServer start\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\twarn line\t{\"n\": 1}\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(logPath_));
  } else {
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fileBeforeWarn) << "DEBUG and INFO must not create the file";
    EXPECT_EQ(withoutTime(readLog(logPath_)), "WARN\twarn line\t{\"n\": 1}\n");
  }
}

// Only the exact lowercase "dev" selects dev mode; "Dev" and the empty string both behave as
// product.
INSTANTIATE_TEST_SUITE_P(Modes, InitModeTest,
                         ::testing::Values(ModeCase{"Dev", "dev", true},
                                           ModeCase{"Product", "product", false},
                                           ModeCase{"CapitalDev", "Dev", false},
                                           ModeCase{"Empty", "", false}),
                         [](const auto& info) { return info.param.name; });

// An unconfigured ZLogger drops INFO and sends ERROR to stderr in product layout, without a
// position, leaving stdout untouched.
TEST(ZlogStartup, BeforeInitWarningsGoToStandardError) {
  ZLogger l;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  l.Info("quiet");
  l.Error("loud", {Str("call", "ReadFile")});
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(withoutTime(err), "ERROR\tloud\t{\"call\": \"ReadFile\"}\n");
}

TEST_F(InitTest, UnwritableLineIsReportedOnStandardErrorAndNextLineWritten) {
  RotateConfig c;
  c.filename = logPath_.string();
  c.maxSize = 64;
  ZLogger l;
  l.Configure(Options{.dev = false, .threshold = Level::Warn, .sink = RotatingFile(c)});

  ::testing::internal::CaptureStderr();
  l.Error(std::string(80, 'x'));
  l.Error("short");
  std::string err = ::testing::internal::GetCapturedStderr();

  // 21 bytes for the stamp, 7 for tab, "ERROR" and tab, 80 x's and a newline make 109 bytes, which
  // is over the 64-byte limit, so that line is refused. "short" needs 34 bytes and becomes the
  // file's only line.
  std::size_t tooLong = kTimeLen + 7 + 80 + 1;
  EXPECT_EQ(err, "zlog: write length " + std::to_string(tooLong) + " exceeds maximum file size 64\n");
  EXPECT_EQ(withoutTime(readLog(logPath_)), "ERROR\tshort\n");
}

TEST(ZlogFatal, WritesTheLineThenExitsWithStatusOne) {
  // The threadsafe style re-runs the test binary for the child, so the death statement runs in a
  // fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZLogger l;
  // The sink copies each line to stderr because EXPECT_EXIT matches its regex against the child's
  // stderr. The braces are escaped for the regex, and the leading tab is the one after the stamp.
  l.Configure(Options{.dev = false, .threshold = Level::Warn, .sink = [](std::string_view line) {
                        std::fwrite(line.data(), 1, line.size(), stderr);
                        return true;
                      }});
  EXPECT_EXIT(l.Fatal("listen failed", {Int("port", 8080)}), ::testing::ExitedWithCode(1),
              "\tFATAL\tlisten failed\t\\{\"port\": 8080\\}");
}

}  // namespace
}  // namespace corvane::zlog
