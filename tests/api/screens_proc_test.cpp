// The control API's screen routes against simulated devices on loopback
// addresses: reads by field name, changes of named fields only, refusals that
// write nothing, and the guard against other sites' pages.
#include "support/server.h"
#include "support/ws_client.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>

namespace corvane::testsupport {
namespace {
namespace json = boost::json;
using namespace std::chrono_literals;

// The default headers for patch(); a caller that passes its own map replaces them entirely.
const std::map<std::string, std::string> kJson = {{"Content-Type", "application/json"}};

// Binds the simulator to the given loopback address with the given device code, id 3 and screens 1
// and 2; --verbose makes it print the JSON event lines that writesSeen and the waits match. EXPECT
// rather than ASSERT, because ASSERT cannot return a value; a timeout records a failure and still
// returns the process.
std::unique_ptr<ChildProcess> startSimulator(const std::string& address, int code) {
  auto sim = std::make_unique<ChildProcess>(
      BinaryPath("corvane-devsim"), std::vector<std::string>{"--bind", address, "--code", std::to_string(code), "--id",
                                                             "3", "--screens", "1,2", "--verbose"});
  EXPECT_TRUE(sim->WaitForOutput("\"event\":\"ready\"", 5s)) << sim->Stderr();
  return sim;
}

// The commands a simulator received other than reads, as their codes.
std::vector<int> writesSeen(ChildProcess& sim) {
  std::vector<int> out;
  const std::string text = sim.Stdout();
  // Static so the pattern is compiled once; it captures the decimal code of each recv event.
  static const std::regex recv(R"("event":"recv","cmd":(\d+))");
  // Stdout is taken whole at call time and codes are kept in log order with duplicates, so {1}
  // later means exactly one write, not just one kind of write.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), recv); it != std::sregex_iterator(); ++it)
    if (const int cmd = std::stoi((*it)[1]); cmd != 0xFE) out.push_back(cmd);
  return out;
}

// Parses the body and copies out its "data" object; a body that is not JSON or lacks the key
// throws, which fails the test.
json::object dataOf(const HttpResult& r) {
  auto v = json::parse(r.body);
  return v.as_object().at("data").as_object();
}

std::string messageOf(const HttpResult& r) {
  auto v = json::parse(r.body);
  return std::string(v.as_object().at("message").as_string());
}

class ScreensProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer("corvane");
  }
  // No headers by default, so a plain call looks like a script: no Origin and no browser headers.
  HttpResult get(const std::string& target, const std::map<std::string, std::string>& headers = {}) {
    return Http(server_.port, "GET", target, "", headers);
  }
  // Headers are taken by value with JSON as default; ApiGuard needs other headers and calls Http
  // directly.
  HttpResult patch(const std::string& target, const std::string& body,
                   std::map<std::string, std::string> headers = kJson) {
    return Http(server_.port, "PATCH", target, body, headers);
  }
  RunningServer server_;
};

// The parameter is the device code the simulator reports.
class ScreensOfEveryCode : public ScreensProcTest, public testing::WithParamInterface<int> {};

// Every device code answers its fields by name, with the time of the read, and
// a PATCH of one field answers the value the device reports afterwards.
TEST_P(ScreensOfEveryCode, ReadByNameAndPatchOneField) {
  auto sim = startSimulator("127.0.0.2", GetParam());
  const auto read = get("/api/v1/devices/127.0.0.2/screens/2");
  ASSERT_EQ(read.status, 200) << read.body;
  const auto data = dataOf(read);
  EXPECT_EQ(data.at("deviceCode").to_number<int>(), GetParam());
  EXPECT_EQ(data.at("deviceId").to_number<int>(), 3);
  // readAt must be UTC with a four-digit year, milliseconds and a Z suffix.
  EXPECT_TRUE(std::regex_match(std::string(data.at("readAt").as_string()),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  const auto& fields = data.at("fields").as_object();
  ASSERT_TRUE(fields.contains("Brightness")) << read.body;
  // Only numeric fields are listed by name; these two must never appear in the object.
  EXPECT_FALSE(fields.contains("deviceName"));
  EXPECT_FALSE(fields.contains("sigForBuff"));

  const auto old = fields.at("Brightness").to_number<int>();
  // Picks a value unlike the current one so the PATCH is a real change: 42 gives 43, anything else
  // gives 42. Without this, a device already at 42 would pass with no write.
  const int wanted = old == 42 ? 43 : 42;
  const auto changed = patch("/api/v1/devices/127.0.0.2/screens/2", R"({"Brightness":)" + std::to_string(wanted) + "}");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(dataOf(changed).at("fields").as_object().at("Brightness").to_number<int>(), wanted);
  // Exactly one non-read command, with code 1; the reads the route makes for its answer are
  // filtered out.
  EXPECT_EQ(writesSeen(*sim), std::vector<int>{1}) << "one picture write";
  // Compared with screen 2's value before the PATCH, so this passes only if screen 1 started with
  // that value and the write left it alone.
  EXPECT_EQ(dataOf(get("/api/v1/devices/127.0.0.2/screens/1")).at("fields").as_object().at("Brightness"),
            fields.at("Brightness"))
      << "screen 1 is another screen";
}

// Each code runs as its own test, named like code_135.
INSTANTIATE_TEST_SUITE_P(Codes, ScreensOfEveryCode, testing::Values(2, 6, 135, 138, 139),
                         [](const auto& info) { return "code_" + std::to_string(info.param); });

struct Refusal {
  const char* name;
  const char* body;
  // The name sits in quotes in most cases, so a message naming another field does not match.
  const char* named;  // the text the message must hold
};

class PatchRefusals : public ScreensProcTest, public testing::WithParamInterface<Refusal> {};

// A PATCH with any bad field writes nothing at all, good fields beside it included.
TEST_P(PatchRefusals, AnswerBadRequestNamingTheFieldAndWriteNothing) {
  // Code 2 throughout, so field_of_another_code relies on FullMode not being a field of this code.
  auto sim = startSimulator("127.0.0.2", 2);
  const auto r = patch("/api/v1/devices/127.0.0.2/screens/1", GetParam().body);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(messageOf(r).find(GetParam().named), std::string::npos) << r.body;
  // No command at all, even where a valid Brightness:10 sits beside the bad field.
  EXPECT_TRUE(writesSeen(*sim).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PatchRefusals,
    testing::Values(Refusal{"unknown_field", R"({"Brightness":10,"Sparkle":1})", "\"Sparkle\""},
                    Refusal{"field_of_another_code", R"({"FullMode":1})", "\"FullMode\""},
                    Refusal{"over_its_bits", R"({"Brightness":10,"FalseColor":8})", "\"FalseColor\""},
                    Refusal{"negative", R"({"Volume":-1})", "\"Volume\""},
                    Refusal{"fraction", R"({"Volume":1.5})", "\"Volume\""},
                    Refusal{"text_value", R"({"Volume":"3"})", "\"Volume\""},
                    Refusal{"text_field", R"({"deviceName":"cam 1"})", "\"deviceName\""},
                    Refusal{"label_field", R"({"UMDEN":1})", "\"UMDEN\""},
                    Refusal{"not_an_object", R"([1,2])", "JSON object"},
                    Refusal{"empty_object", R"({})", "JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

// The write is built from a read made for this request: a change made from a
// page (or the front panel) since the last look survives.
TEST_F(ScreensProcTest, AChangeBehindTheApisBackSurvivesAPatchThatDoesNotNameIt) {
  auto sim = startSimulator("127.0.0.2", 2);
  // An API read before the page's change, so a PATCH that reused this older read would undo that
  // change.
  ASSERT_EQ(get("/api/v1/devices/127.0.0.2/screens/1").status, 200);
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server_.port, "/lan")) << page.UpgradeStatus();
  // Freeze on, Scan 2, Aspect 3; then FalseColor 5 and Waveform 1.
  ASSERT_TRUE(page.Send(R"({"cmd":"funcs","deviceId":3,"screenId":1,"ip":"127.0.0.2","data":[163,0,80,32,0]})"));
  // Waits until the page's write reaches the device, so the PATCH's own read sees it rather than
  // racing it.
  ASSERT_TRUE(sim->WaitForOutput("\"cmd\":4", 3s));

  // Only FalseColor is named; the four other fields must keep the page's values.
  const auto r = patch("/api/v1/devices/127.0.0.2/screens/1", R"({"FalseColor":2})");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto fields = dataOf(r).at("fields").as_object();
  EXPECT_EQ(fields.at("FalseColor").to_number<int>(), 2);
  EXPECT_EQ(fields.at("Freeze").to_number<int>(), 1);
  EXPECT_EQ(fields.at("Scan").to_number<int>(), 2);
  EXPECT_EQ(fields.at("Aspect").to_number<int>(), 3);
  EXPECT_EQ(fields.at("Waveform").to_number<int>(), 1);
}

// The API's reads reach open pages like their own.
TEST_F(ScreensProcTest, RepliesToTheApiReachOpenPages) {
  auto sim = startSimulator("127.0.0.2", 6);
  WsTestClient page;
  // The page connects before the GET so it is listening when the reply is passed on.
  ASSERT_TRUE(page.Connect(server_.port, "/lan")) << page.UpgradeStatus();
  ASSERT_EQ(get("/api/v1/devices/127.0.0.2/screens/1").status, 200);
  const auto m = page.Read(3s);
  ASSERT_TRUE(m);
  // A substring match, so these keys must come in this order with no key between them.
  EXPECT_NE(m->text.find(R"("cmd":"read","deviceId":3,"screenId":1,"deviceCode":6,"ip":"127.0.0.2")"),
            std::string::npos)
      << m->text;
}

TEST_F(ScreensProcTest, NoAnswerIs504AndNothingIsWritten) {
  const auto r = get("/api/v1/devices/127.0.0.9/screens/1");
  EXPECT_EQ(r.status, 504) << r.body;
  EXPECT_NE(messageOf(r).find("127.0.0.9"), std::string::npos);
  EXPECT_EQ(patch("/api/v1/devices/127.0.0.9/screens/1", R"({"Volume":3})").status, 504);
}

struct PathCase {
  const char* name;
  const char* target;
};

class UnknownPaths : public ScreensProcTest, public testing::WithParamInterface<PathCase> {};

// No simulator runs, so 404 rather than 504 shows each path is refused before any device is asked.
TEST_P(UnknownPaths, Answer404) { EXPECT_EQ(get(GetParam().target).status, 404); }

INSTANTIATE_TEST_SUITE_P(Paths, UnknownPaths,
                         testing::Values(PathCase{"screen_0", "/api/v1/devices/127.0.0.2/screens/0"},
                                         PathCase{"screen_9", "/api/v1/devices/127.0.0.2/screens/9"},
                                         PathCase{"no_address", "/api/v1/devices/studio/screens/1"},
                                         PathCase{"trailing", "/api/v1/devices/127.0.0.2/screens/1/x"},
                                         PathCase{"no_screen", "/api/v1/devices/127.0.0.2/screens/"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GuardCase {
  const char* name;
  const char* method;
  std::map<std::string, std::string> headers;
  int status;
};

class ApiGuard : public ScreensProcTest, public testing::WithParamInterface<GuardCase> {};

// Another site's page can neither read nor change a screen; scripts (no
// Origin, no browser headers) and our own page can.
TEST_P(ApiGuard, RefusesOtherSitesPages) {
  auto sim = startSimulator("127.0.0.2", 2);
  const auto& c = GetParam();
  // Copied because the parameter is const; Content-Type is added to every case, GETs included.
  auto headers = c.headers;
  headers["Content-Type"] = "application/json";
  // Only a PATCH carries a body.
  const auto r = Http(server_.port, c.method, "/api/v1/devices/127.0.0.2/screens/1",
                      std::string(c.method) == "PATCH" ? R"({"Volume":9})" : "", headers);
  EXPECT_EQ(r.status, c.status) << r.body;
  if (c.status == 403) {
    // Any recv event counts here, reads included, unlike writesSeen: a refused request must not
    // reach the device at all.
    EXPECT_TRUE(sim->Stdout().find("\"event\":\"recv\"") == std::string::npos);
  }
}

// Both script cases pass; a foreign Origin, a cross-site Sec-Fetch-Site header or a browser
// User-Agent alone each gets 403.
INSTANTIATE_TEST_SUITE_P(
    Requests, ApiGuard,
    testing::Values(GuardCase{"script_get", "GET", {}, 200}, GuardCase{"script_patch", "PATCH", {}, 200},
                    GuardCase{"foreign_get", "GET", {{"Origin", "http://evil.example"}}, 403},
                    GuardCase{"foreign_patch", "PATCH", {{"Origin", "http://evil.example"}}, 403},
                    GuardCase{"cross_site_get", "GET", {{"Sec-Fetch-Site", "cross-site"}}, 403},
                    GuardCase{"browser_without_proof", "GET", {{"User-Agent", "Mozilla/5.0"}}, 403}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testsupport
