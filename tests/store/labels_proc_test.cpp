// Labels through the real server: saved, and back after a restart.
#include "support/server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

// Reads the whole file into a string; a file that cannot be opened gives an empty string, because
// streaming an unopened buffer writes nothing.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LabelsProcTest, SurviveARestart) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  {
    auto server = StartServer("corvane", home.Path());
    EXPECT_EQ(Http(server.port, "GET", "/labels").body, "{\"data\":{},\"message\":\"OK\"}\n");
    // The query decodes to the value Studio "A" <1>. The JSON body and Content-Type are sent as
    // well, but the label comes only from the query.
    auto set = Http(server.port, "POST", "/labels?key=10.0.0.2&value=Studio%20%22A%22%20%3C1%3E", "{}",
                    {{"Content-Type", "application/json"}});
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.body, "{\"message\":\"OK\"}\n");
    // Its reply is not checked here; the file comparison below shows that this label was stored.
    Http(server.port, "POST", "/labels?key=7&value=%E5%B7%A6");
    // This is a graceful stop with exit code 0, so the file is read only after the server has
    // finished with it.
    server.process->RequestStop();
    ASSERT_EQ(server.process->Wait(5s), 0);
  }
  std::string file = home.Path() + "/Corvane.DATA/storage/labels.json";
  EXPECT_EQ(fileText(file), "{\"labels\":{\"10.0.0.2\":\"Studio \\\"A\\\" \\u003c1\\u003e\",\"7\":\"\xE5\xB7\xA6\"}}");

  auto again = StartServer("corvane", home.Path());
  EXPECT_EQ(Http(again.port, "GET", "/labels").body,
            "{\"data\":{\"10.0.0.2\":\"Studio \\\"A\\\" <1>\",\"7\":\"\xE5\xB7\xA6\"},\"message\":\"OK\"}\n");
}

TEST(LabelsProcTest, CorruptFileStartsEmptyAndServes) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  std::filesystem::create_directories(home.Path() + "/Corvane.DATA/storage");
  // The temporary stream is flushed and closed at the end of this statement, before the server
  // starts and reads the truncated document.
  std::ofstream(home.Path() + "/Corvane.DATA/storage/labels.json") << "{\"labels\":";
  auto server = StartServer("corvane", home.Path());
  EXPECT_EQ(Http(server.port, "GET", "/labels").body, "{\"data\":{},\"message\":\"OK\"}\n");
  // The ERROR lines land in the log file in product mode.
  auto log = fileText(home.Path() + "/Corvane.DATA/log/Corvane.log");
  EXPECT_NE(log.find("\tERROR\t"), std::string::npos) << log;
  // The log's fields are JSON with a blank after each colon, so the search text must match that
  // spacing exactly.
  EXPECT_NE(log.find("{\"call\": \"Unmarshal\"}"), std::string::npos) << log;
}

TEST(LabelsProcTest, BrokenFileIsKeptAsideBeforeAPostReplacesIt) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  const std::string folder = home.Path() + "/Corvane.DATA/storage";
  const std::string file = folder + "/labels.json";
  // The trailing comma makes the document invalid, so the server starts with no labels instead of
  // "Studio A".
  const std::string broken = "{\"labels\":{\"10.0.0.2\":\"Studio A\",}}";  // one typo
  std::filesystem::create_directories(folder);
  std::ofstream(file) << broken;

  auto server = StartServer("corvane", home.Path());
  auto set = Http(server.port, "POST", "/labels?key=10.0.0.3&value=B");
  EXPECT_EQ(set.status, 200);
  // The new file holds only the posted label; nothing from the broken file is merged in.
  EXPECT_EQ(fileText(file), "{\"labels\":{\"10.0.0.3\":\"B\"}}");

  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with("labels.json.broken-")) kept.push_back(e.path().string());
  }
  ASSERT_EQ(kept.size(), 1u) << "the broken file was not kept aside";
  // labels.json.broken-YYYYMMDD-HHMMSS
  EXPECT_EQ(kept[0].size(), file.size() + std::string(".broken-20240611-120000").size()) << kept[0];
  EXPECT_EQ(fileText(kept[0]), broken);

  // The log names them as the server does, in JSON strings.
  auto jsonText = [](const std::string& path) {
    std::string text;
    // ServerPath's form of the path is escaped as in a JSON string, where each backslash is
    // doubled.
    for (char c : ServerPath(path)) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return text;
  };
  auto log = fileText(home.Path() + "/Corvane.DATA/log/Corvane.log");
  bool named = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // The kept name begins with the file's own path, so the file path must be followed by a
    // closing quote. Otherwise a line naming only the kept file would also count as naming the
    // original.
    named |= line.find("\tERROR\t") != std::string::npos && line.find(jsonText(file) + "\"") != std::string::npos &&
             line.find(jsonText(kept[0])) != std::string::npos;
  }
  EXPECT_TRUE(named) << "no ERROR line names both files:\n" << log;
}

}  // namespace
}  // namespace corvane::testsupport
