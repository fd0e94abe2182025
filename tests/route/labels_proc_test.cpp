// Labels through the real server: saved, and back after a restart.
#include "support/server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

// Reads the file whole; if it cannot be opened, nothing is copied and the result is an empty
// string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first server stores two labels and is then stopped with SIGTERM. A zero exit status is
// required before the file is read. A second server over the same home must then serve both labels
// again.
TEST(LabelsProcTest, SurviveARestart) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  {
    auto server = StartServer("corvane", home.Path());
    EXPECT_EQ(Http(server.port, "GET", "/labels").body, "{\"data\":{},\"message\":\"OK\"}\n");
    auto set = Http(server.port, "POST", "/labels?key=10.0.0.2&value=Studio%20%22A%22%20%3C1%3E", "{}",
                    {{"Content-Type", "application/json"}});
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.body, "{\"message\":\"OK\"}\n");
    Http(server.port, "POST", "/labels?key=7&value=%E5%B7%A6");
    server.process->Signal(SIGTERM);
    ASSERT_EQ(server.process->Wait(5s), 0);
  }
  // The storage path lies under the home directory handed to StartServer.
  std::string file = home.Path() + "/Corvane.DATA/storage/labels.json";
  EXPECT_EQ(readFile(file), "{\"labels\":{\"10.0.0.2\":\"Studio \\\"A\\\" \\u003c1\\u003e\",\"7\":\"\xE5\xB7\xA6\"}}");

  auto again = StartServer("corvane", home.Path());
  EXPECT_EQ(Http(again.port, "GET", "/labels").body,
            "{\"data\":{\"10.0.0.2\":\"Studio \\\"A\\\" <1>\",\"7\":\"\xE5\xB7\xA6\"},\"message\":\"OK\"}\n");
}

// A truncated labels file must not stop the server. It starts with no labels, answers GET /labels,
// and logs an ERROR line naming the Unmarshal call.
TEST(LabelsProcTest, CorruptFileStartsEmptyAndServes) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  std::filesystem::create_directories(home.Path() + "/Corvane.DATA/storage");
  std::ofstream(home.Path() + "/Corvane.DATA/storage/labels.json") << "{\"labels\":";
  auto server = StartServer("corvane", home.Path());
  EXPECT_EQ(Http(server.port, "GET", "/labels").body, "{\"data\":{},\"message\":\"OK\"}\n");
  // The ERROR lines land in the log file in product mode.
  auto log = readFile(home.Path() + "/Corvane.DATA/log/Corvane.log");
  // Log fields are tab-separated, so the level is matched with the tabs around it.
  EXPECT_NE(log.find("\tERROR\t"), std::string::npos) << log;
  EXPECT_NE(log.find("{\"call\": \"Unmarshal\"}"), std::string::npos) << log;
}

}  // namespace
}  // namespace corvane::testsupport
