// Presets through the real server: the routes' answers, a restart, a kill in
// the middle of a save, and a broken file at start-up.
#include "support/server.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = boost::json;

// Reads in binary so the bytes compare exactly; a missing file gives an empty string.
std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splices the fields text in raw after a fixed source. For example, body(R"({"Volume":1})", 6)
// gives {"deviceCode":6,"source":{...},"fields":{"Volume":1}}. With the default code,
// {"Brightness":40} makes a body of 106 bytes.
std::string body(const std::string& fields, int code = 2) {
  return R"({"deviceCode":)" + std::to_string(code) +
         R"(,"source":{"identity":"10.77.0.2","label":"Cam 1","screenId":1},"fields":)" + fields + "}";
}

// Any body that is not a JSON object with a message comes back prefixed "(no envelope)", so a
// failed expectation shows what the server actually sent.
std::string messageOf(const HttpResult& r) {
  boost::system::error_code ec;
  auto doc = json::parse(r.body, ec);
  if (ec || !doc.is_object() || !doc.as_object().contains("message")) return "(no envelope) " + r.body;
  return std::string(doc.at("message").as_string());
}

// Parses without an error code, so a reply that is not JSON, or has no data array, throws and
// fails the test. Names keep the server's listing order.
std::vector<std::string> namesOf(const HttpResult& list) {
  std::vector<std::string> out;
  const json::value doc = json::parse(list.body);
  for (const auto& p : doc.at("data").as_array()) out.emplace_back(p.at("name").as_string());
  return out;
}

const std::map<std::string, std::string> kJson{{"Content-Type", "application/json"}};

struct RouteCase {
  const char* name;
  std::string method;
  std::string target;
  std::string body;
  int status;
  std::string message;
};

class PresetsProcTest : public testing::TestWithParam<RouteCase> {};

// Each case makes one request to a freshly started server. Every answer, including the 404s, must
// carry the envelope and the JSON content type.
TEST_P(PresetsProcTest, AnswersInTheEnvelope) {
  CORVANE_REQUIRE_ISOLATION();
  const auto& c = GetParam();
  auto server = StartServer("corvane");
  auto reply = Http(server.port, c.method, c.target, c.body, kJson);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  EXPECT_EQ(messageOf(reply), c.message);
  EXPECT_EQ(reply.headers["content-type"], "application/json");
}

// For "oversized", 106 bytes of body plus 20000 blanks make the 20106 that the message reports
// against the 16384 limit. "%20a" begins with a blank.
INSTANTIATE_TEST_SUITE_P(
    Routes, PresetsProcTest,
    testing::Values(
        RouteCase{"good", "PUT", "/presets/House%20look", body(R"({"Brightness":40})"), 200, "OK"},
        RouteCase{"unicode_name", "PUT", "/presets/%E5%B7%A6", body(R"({"Brightness":40})"), 200, "OK"},
        RouteCase{"bad_json", "PUT", "/presets/a", "{\"deviceCode\":2,", 400, "the preset is not JSON: incomplete JSON"},
        RouteCase{"unknown_code", "PUT", "/presets/a", body(R"({"Brightness":40})", 3), 400,
                  "unknown device code 3: presets are for the codes 2, 6, 135, 138 and 139"},
        RouteCase{"bad_name", "PUT", "/presets/%20a", body(R"({"Brightness":40})"), 400,
                  "a preset name must not begin or end with a blank"},
        RouteCase{"oversized", "PUT", "/presets/a", body(R"({"Brightness":40})") + std::string(20000, ' '), 400,
                  "a preset must be at most 16384 bytes, this one has 20106"},
        RouteCase{"delete_missing", "DELETE", "/presets/none", "", 404, "no preset named \"none\""},
        RouteCase{"get_one_not_a_route", "GET", "/presets/a/b", "", 404, "Not Found"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sending If-None-Match: * makes a PUT create-only. A taken name is then answered 412, as
// "create_taken_name" expects.
const std::map<std::string, std::string> kCreateOnly{{"Content-Type", "application/json"}, {"If-None-Match", "*"}};

struct Step {
  std::string method;
  std::string target;
  std::string body;
  bool createOnly = false;
};

// Each case replays its "before" steps, sends one step and checks the reply. It then checks the
// file and the following list.
struct RuleCase {
  const char* name;
  std::vector<Step> before;  // each answered 200
  Step step;
  bool saveFails;  // a folder in the place of the save's temporary file
  int status;
  std::string message;
  std::vector<std::string> listed;  // GET /presets after the step, by name
};

class PresetsRuleProcTest : public testing::TestWithParam<RuleCase> {};

// Every answer other than 200 leaves presets.json as it was, and so what the
// next GET lists.
TEST_P(PresetsRuleProcTest, AnswersAndKeepsTheFileAsAnswered) {
  CORVANE_REQUIRE_ISOLATION();
  const auto& c = GetParam();
  TempDir home;
  const std::string file = home.Path() + "/Corvane.DATA/storage/presets.json";
  auto server = StartServer("corvane", home.Path());
  // The header set depends on the step: create-only steps add If-None-Match, all others send only
  // the JSON content type.
  auto send = [&](const Step& s) {
    return Http(server.port, s.method, s.target, s.body, s.createOnly ? kCreateOnly : kJson);
  };
  for (const auto& s : c.before) ASSERT_EQ(send(s).status, 200) << s.method << " " << s.target;
  // With no earlier steps the file may not exist yet. Both snapshots are then empty, so a rejected
  // step must not create it.
  const std::string before = contentsOf(file);
  // With a directory where the save writes its temporary file, the save cannot open it. These
  // cases expect 500 and a message beginning "open ".
  if (c.saveFails) fs::create_directory(file + ".tmp");

  auto reply = send(c.step);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  // Only a prefix of the message is compared, as long as the expected text. This lets "open "
  // match whatever path the server appends.
  EXPECT_EQ(messageOf(reply).substr(0, c.message.size()), c.message);
  if (c.status != 200) EXPECT_EQ(contentsOf(file), before);
  // The listing is checked even after a failed save. "put_not_saved" and "delete_not_saved" still
  // list only "A", so memory does not move ahead of the file.
  EXPECT_EQ(namesOf(Http(server.port, "GET", "/presets")), c.listed);
}

// Uses device code 6, unlike the default 2 that body() gives the later steps.
const Step kPutA{"PUT", "/presets/A", body(R"({"Volume":1})", 6)};

// "auto_over_user" drops the opening brace of body()'s text and puts "kind":"auto" in front of the
// rest.
INSTANTIATE_TEST_SUITE_P(
    Rules, PresetsRuleProcTest,
    testing::Values(
        RuleCase{"put_not_saved", {kPutA}, {"PUT", "/presets/B", body(R"({"Volume":2})")}, true, 500,
                 "open ", {"A"}},
        RuleCase{"delete_not_saved", {kPutA}, {"DELETE", "/presets/A", ""}, true, 500, "open ", {"A"}},
        RuleCase{"create_free_name", {kPutA}, {"PUT", "/presets/B", body(R"({"Volume":2})"), true}, false, 200, "OK",
                 {"A", "B"}},
        RuleCase{"create_taken_name", {kPutA}, {"PUT", "/presets/A", body(R"({"Volume":2})"), true}, false, 412,
                 "a preset named \"A\" exists already", {"A"}},
        RuleCase{"auto_over_user",
                 {kPutA},
                 {"PUT", "/presets/A", R"({"kind":"auto",)" + body(R"({"Volume":2})").substr(1)},
                 false,
                 409,
                 "\"A\" is a preset of your own; an automatic one does not replace it",
                 {"A"}},
        RuleCase{"name_dot_dot", {}, {"PUT", "/presets/%2E%2E", body(R"({"Volume":2})")}, false, 400,
                 "a preset name must not be \".\" or \"..\"", {}},
        RuleCase{"name_no_break_space", {}, {"PUT", "/presets/A%C2%A0", body(R"({"Volume":2})")}, false, 400,
                 "a preset name must not begin or end with a blank", {}},
        RuleCase{"name_bidi_control", {}, {"PUT", "/presets/%E2%80%AEA", body(R"({"Volume":2})")}, false, 400,
                 "a preset name must not hold bidirectional control characters such as U+202E", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of more user presets than are kept, one name twice: the server
// lists the bound, the first of the two, and keeps the file aside once only.
TEST(PresetsFileProcTest, BoundsApplyOnLoadAndTheFileIsKeptAsideOnce) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  const std::string folder = home.Path() + "/Corvane.DATA/storage";
  const std::string file = folder + "/presets.json";
  fs::create_directories(folder);
  std::string text = R"({"presets":[)";
  for (int i = 0; i < 505; ++i)
    text += "{\"name\":\"p" + std::to_string(1000 + i) +
            R"(","kind":"user","deviceCode":2,"savedAt":1,"source":{"screenId":1},"fields":{"Volume":1}},)";
  text += R"({"name":"p1000","kind":"user","deviceCode":6,"savedAt":1,"source":{"screenId":1},"fields":{"Volume":1}}]})";
  std::ofstream(file) << text;

  // The same file is loaded by two starts in turn, so that any second setting-aside would show as
  // a second kept copy.
  for (int start = 0; start < 2; ++start) {
    auto server = StartServer("corvane", home.Path());
    const auto list = Http(server.port, "GET", "/presets");
    // Exactly 500 names are listed with p1499 last, so p1500 to p1504 are not listed.
    EXPECT_EQ(namesOf(list).size(), 500u) << "start " << start;
    EXPECT_EQ(namesOf(list).back(), "p1499") << "start " << start;
    // The first entry has code 2: of the two p1000 entries, the earlier one in the file is kept.
    EXPECT_EQ(json::parse(list.body).at("data").at(0).at("deviceCode"), 2) << "start " << start;
    server.process->Signal(SIGTERM);
    ASSERT_EQ(server.process->Wait(5s), 0);
  }
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("presets.json.broken-")) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  // The one kept copy matches the original text byte for byte.
  EXPECT_EQ(contentsOf(kept[0]), text);
}

// Undo is kept per operation: one paste onto more screens than the bound
// keeps every screen, and a further operation beyond the bound drops the
// oldest operation whole; after a restart the same holds.
TEST(PresetsFileProcTest, AutomaticPresetsAreKeptByOperation) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  // Builds an automatic preset tagged with an operation, by putting kind and operation in front of
  // body()'s fields.
  auto autoBody = [](const std::string& operation) {
    return R"({"kind":"auto","operation":")" + operation + R"(",)" + body(R"({"Volume":3})").substr(1);
  };
  {
    auto server = StartServer("corvane", home.Path());
    for (int i = 0; i < 60; ++i)
      ASSERT_EQ(Http(server.port, "PUT", "/presets/big" + std::to_string(100 + i), autoBody("big"), kJson).status, 200);
    EXPECT_EQ(namesOf(Http(server.port, "GET", "/presets")).size(), 60u) << "the running operation dropped its own";
    for (int i = 0; i < 49; ++i)
      ASSERT_EQ(Http(server.port, "PUT", "/presets/op" + std::to_string(100 + i), autoBody("op" + std::to_string(i)), kJson).status, 200);
    // Forty-nine one-preset operations follow "big", 50 operations in all, and 60 + 49 = 109 names
    // are all kept.
    EXPECT_EQ(namesOf(Http(server.port, "GET", "/presets")).size(), 109u);
    // A 51st operation drops "big" whole, leaving 49 + 1 = 50 names.
    ASSERT_EQ(Http(server.port, "PUT", "/presets/last", autoBody("last"), kJson).status, 200);
    const auto names = namesOf(Http(server.port, "GET", "/presets"));
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& n) { return n.starts_with("big"); }), 0);
    server.process->Signal(SIGTERM);
    ASSERT_EQ(server.process->Wait(5s), 0);
  }
  auto again = StartServer("corvane", home.Path());
  EXPECT_EQ(namesOf(Http(again.port, "GET", "/presets")).size(), 50u);
}

TEST(PresetsFileProcTest, SurviveARestartAndDeletesStay) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  {
    auto server = StartServer("corvane", home.Path());
    EXPECT_EQ(Http(server.port, "GET", "/presets").body, "{\"data\":[],\"message\":\"OK\"}\n");
    // The presets are put in the order b, a, gone.
    for (const char* name : {"b", "a", "gone"})
      ASSERT_EQ(Http(server.port, "PUT", std::string("/presets/") + name, body(R"({"Volume":7})"), kJson).status, 200);
    ASSERT_EQ(Http(server.port, "DELETE", "/presets/gone").status, 200);
    server.process->Signal(SIGTERM);
    ASSERT_EQ(server.process->Wait(5s), 0);
  }
  auto again = StartServer("corvane", home.Path());
  auto list = Http(again.port, "GET", "/presets");
  // The listing is a, b even though b was put first, and the deleted "gone" stays away after the
  // restart.
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(list.body.find(R"("fields":{"Volume":7})"), std::string::npos) << list.body;
}

// The flush of a save is held (support/slow_io/) and the server killed while
// it waits: the file keeps the presets of the save before, whole.
TEST(PresetsFileProcTest, AKillDuringASaveKeepsThePreviousFile) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  // The gate points at a path in this folder that the test never creates.
  TempDir gates;
  const std::string folder = home.Path() + "/Corvane.DATA/storage";
  const std::string file = folder + "/presets.json";
  {
    auto server = StartServer("corvane", home.Path());
    ASSERT_EQ(Http(server.port, "PUT", "/presets/before", body(R"({"Volume":1})"), kJson).status, 200);
    server.process->Signal(SIGTERM);
    ASSERT_EQ(server.process->Wait(5s), 0);
  }
  // The snapshot is taken after a graceful stop, so this is the file of the completed earlier
  // save.
  const std::string previous = contentsOf(file);
  ASSERT_NE(previous.find("\"before\""), std::string::npos);

  auto server = StartServer("corvane", home.Path(), SlowIoEnv({{"CORVANE_FSYNC_GATE", gates.Path() + "/never"}}));
  // Runs asynchronously because the PUT cannot return while its flush is held; it ends only when
  // the kill drops the connection.
  auto put = std::async(std::launch::async, [&] {
    return Http(server.port, "PUT", "/presets/during", body(R"({"Volume":2})"), kJson);
  });
  // The save has written its temporary file and waits for the flush.
  bool writing = false;
  // Polls for up to 500 rounds of 10 ms. It looks for any presets.json-prefixed file other than
  // the main one that already holds "during", which shows the temporary file is written.
  for (int i = 0; i < 500 && !writing; ++i) {
    for (const auto& e : fs::directory_iterator(folder))
      writing |= e.path().filename().string().starts_with("presets.json") && e.path() != file &&
                 contentsOf(e.path().string()).find("\"during\"") != std::string::npos;
    if (!writing) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(writing) << "no save of the new preset began";
  server.process->Signal(SIGKILL);
  ASSERT_EQ(server.process->Wait(5s), -SIGKILL);
  // A reply here would mean the server answered before its save finished.
  EXPECT_FALSE(put.get().ok) << "answered before the preset was on disk";

  // The main file must be byte-identical to the earlier save's, not a mix of the two.
  EXPECT_EQ(contentsOf(file), previous);
  auto after = StartServer("corvane", home.Path());
  // Only "before" is listed after the restart; the interrupted "during" is not loaded.
  EXPECT_EQ(namesOf(Http(after.port, "GET", "/presets")), (std::vector<std::string>{"before"}));
}

TEST(PresetsFileProcTest, ABrokenFileIsSetAsideWithAnErrorLine) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  const std::string folder = home.Path() + "/Corvane.DATA/storage";
  const std::string file = folder + "/presets.json";
  const std::string broken = R"({"presets":[{"name":"x",)";
  fs::create_directories(folder);
  std::ofstream(file) << broken;

  auto server = StartServer("corvane", home.Path());
  EXPECT_EQ(Http(server.port, "GET", "/presets").body, "{\"data\":[],\"message\":\"OK\"}\n");
  ASSERT_EQ(Http(server.port, "PUT", "/presets/new", body(R"({"Volume":1})"), kJson).status, 200);

  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("presets.json.broken-")) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u) << "the broken file was not kept aside";
  EXPECT_EQ(contentsOf(kept[0]), broken);
  EXPECT_NE(contentsOf(file).find("\"new\""), std::string::npos);

  auto log = contentsOf(home.Path() + "/Corvane.DATA/log/Corvane.log");
  bool named = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    named |= line.find("\tERROR\t") != std::string::npos && line.find(kept[0]) != std::string::npos;
  EXPECT_TRUE(named) << "no ERROR line names the kept file:\n" << log;
}

}  // namespace
}  // namespace corvane::testsupport
