// POST /api/v1/presets/{name}/check against simulated monitors of every
// device code on loopback addresses: screens that match, differ (naming the
// fields), do not answer or are of another code; unknown presets, refused
// bodies, many monitors at once, the guard; and never a write.
#include "support/server.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace corvane::testsupport {
namespace {
namespace json = boost::json;
using namespace std::chrono_literals;

// Starts the simulator binary and waits up to five seconds for its ready event. A timeout is only
// recorded as a failure, with the simulator's standard error attached; the process is still
// returned, so the test runs on.
std::unique_ptr<ChildProcess> startSimulator(const std::vector<std::string>& args) {
  auto sim = std::make_unique<ChildProcess>(BinaryPath("corvane-devsim"), args);
  EXPECT_TRUE(sim->WaitForOutput("\"event\":\"ready\"", 5s)) << sim->Stderr();
  return sim;
}

// Each simulated monitor has device id 3 and, unless told otherwise, screens 1 and 2. It runs
// verbose, so every command it receives is printed as a recv event, which writesSeen and the
// nothing-was-read checks search for.
std::unique_ptr<ChildProcess> startMonitor(const std::string& address, int code, const std::string& screens = "1,2") {
  return startSimulator({"--bind", address, "--code", std::to_string(code), "--id", "3", "--screens", screens,
                         "--verbose"});
}

// How many commands other than reads and searches a simulator received.
std::size_t writesSeen(ChildProcess& sim) {
  // The count covers the simulator's whole output so far. Tests therefore compare a count taken
  // before the call with one taken after, rather than expecting zero.
  std::size_t n = 0;
  const std::string text = sim.Stdout();
  // The pattern captures the decimal command number of each recv event. It is static, so it is
  // compiled once for all calls.
  static const std::regex recv(R"("event":"recv","cmd":(\d+))");
  // Commands 0xFE and 0xFF are not counted. For example, recv events for commands 255, 254 and 17
  // give a count of 1.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), recv); it != std::sregex_iterator(); ++it)
    if (const int cmd = std::stoi((*it)[1]); cmd != 0xFE && cmd != 0xFF) ++n;
  return n;
}

// Both helpers parse the body anew on each call. If the body is not JSON, or has no "data" object
// or "message" string, boost::json throws and the test fails.
json::object dataOf(const HttpResult& r) { return json::parse(r.body).as_object().at("data").as_object(); }
std::string messageOf(const HttpResult& r) {
  return std::string(json::parse(r.body).as_object().at("message").as_string());
}

// Targets keep the order given, and duplicates are kept as they are. manyTargets relies on this to
// build long lists from one address.
std::string targetsBody(const std::vector<std::pair<std::string, int>>& targets) {
  json::array list;
  for (const auto& [ip, screen] : targets) list.push_back(json::object{{"identity", ip}, {"screen", screen}});
  return json::serialize(json::object{{"targets", list}});
}

class CheckProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    // Each test gets its own server, started only after the isolation check has passed.
    server_ = StartServer("corvane");
  }
  HttpResult call(const std::string& method, const std::string& target, const std::string& body = "",
                  std::map<std::string, std::string> headers = {}) {
    // emplace leaves a Content-Type the caller already set untouched; otherwise every call is sent
    // as JSON.
    headers.emplace("Content-Type", "application/json");
    return Http(server_.port, method, target, body, headers);
  }
  json::object fieldsOf(const std::string& ip, int screen) {
    const auto r = call("GET", "/api/v1/devices/" + ip + "/screens/" + std::to_string(screen));
    EXPECT_EQ(r.status, 200) << r.body;
    // On a failed read this returns an empty object rather than throwing, so the caller's
    // contains() assertion reports the failure.
    return r.status == 200 ? dataOf(r).at("fields").as_object() : json::object{};
  }
  // Stores a user preset as the web app does; `name` is percent-encoded.
  void putPreset(const std::string& name, int code, const json::object& fields) {
    // The preset is stored through the web app's route, not /api/v1, with screen 1 as its recorded
    // source.
    const json::object body{{"kind", "user"}, {"deviceCode", code}, {"source", {{"screenId", 1}}}, {"fields", fields}};
    const auto r = call("PUT", "/presets/" + name, json::serialize(body));
    // ASSERT here returns only from this helper, not from the test that called it.
    ASSERT_EQ(r.status, 200) << r.body;
  }
  HttpResult check(const std::string& name, const std::string& body,
                   const std::map<std::string, std::string>& headers = {}) {
    return call("POST", "/api/v1/presets/" + name + "/check", body, headers);
  }
  RunningServer server_;
};

// Runs the same test once for each device code.
class CheckOfEveryCode : public CheckProcTest, public testing::WithParamInterface<int> {};

// One check lists a screen that holds the preset, one that differs in two
// fields, an address nobody answers and a monitor of another code, and gets
// one entry per target in the order given; nothing is written.
TEST_P(CheckOfEveryCode, TellsEachScreenHowItStands) {
  const int code = GetParam();
  auto monitor = startMonitor("127.0.0.2", code);
  // The second monitor always has a code other than the one under test: 6 when testing 2, and 2
  // otherwise. It has a single screen.
  auto other = startMonitor("127.0.0.3", code == 2 ? 6 : 2, "1");
  const auto look = fieldsOf("127.0.0.2", 1);
  ASSERT_TRUE(look.contains("Brightness") && look.contains("Contrast")) << json::serialize(look);
  // The new value always differs from the current one: 42, unless the screen already holds 42, in
  // which case 43. Contrast is chosen the same way.
  const auto brightness = look.at("Brightness").to_number<int>() == 42 ? 43 : 42;
  const auto contrast = look.at("Contrast").to_number<int>() == 42 ? 43 : 42;
  // Screen 2 is changed in exactly these two fields. The expected differences list only these, so
  // every other field of screen 2 must already equal screen 1.
  ASSERT_EQ(call("PATCH", "/api/v1/devices/127.0.0.2/screens/2",
                 json::serialize(json::object{{"Brightness", brightness}, {"Contrast", contrast}}))
                .status,
            200);
  // A field no screen route offers is kept in the preset but not compared.
  json::object preset = look;
  preset["UMDEN"] = {{"UMD 1", 1}, {"UMD 2", 0}, {"UMD 3", 0}, {"UMD 4", 0}};
  putPreset("House%20look", code, preset);
  // Taken after the PATCH, whose own writes would otherwise count against the check.
  const auto writesBefore = writesSeen(*monitor);

  // The order is a matching screen, a differing screen, an address no simulator holds, and a
  // monitor of the other code. The answer must keep this order.
  const auto r = check("House%20look", targetsBody({{"127.0.0.2", 1}, {"127.0.0.2", 2}, {"127.0.0.9", 1},
                                                    {"127.0.0.3", 1}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto data = dataOf(r);
  // The name comes back percent-decoded: "House%20look" becomes "House look".
  EXPECT_EQ(data.at("preset"), "House look");
  EXPECT_EQ(data.at("deviceCode").to_number<int>(), code);
  EXPECT_EQ(data.at("notCompared"), json::array{"UMDEN"});
  std::set<std::string> compared, offered;
  for (const auto& f : data.at("compared").as_array()) compared.insert(std::string(f.as_string()));
  for (const auto& [name, v] : look) offered.insert(std::string(name));
  // The compared fields must be exactly the names the screen route returned, no more and no fewer.
  EXPECT_EQ(compared, offered);

  const auto& targets = data.at("targets").as_array();
  ASSERT_EQ(targets.size(), 4u) << r.body;
  const auto entry = [&](std::size_t i) { return targets[i].as_object(); };
  EXPECT_EQ(entry(0).at("identity"), "127.0.0.2");
  EXPECT_EQ(entry(0).at("screen").to_number<int>(), 1);
  EXPECT_EQ(entry(0).at("outcome"), "matches") << r.body;
  EXPECT_EQ(entry(0).at("differences"), json::array{});
  EXPECT_EQ(entry(0).at("deviceCode").to_number<int>(), code);

  EXPECT_EQ(entry(1).at("screen").to_number<int>(), 2);
  EXPECT_EQ(entry(1).at("outcome"), "differs") << r.body;
  // The expected array is serialized and parsed again, so it holds the same JSON number kinds as
  // the parsed response before the two are compared.
  EXPECT_EQ(entry(1).at("differences"),
            json::parse(json::serialize(json::array{
                json::object{{"field", "Brightness"}, {"preset", look.at("Brightness")}, {"monitor", brightness}},
                json::object{{"field", "Contrast"}, {"preset", look.at("Contrast")}, {"monitor", contrast}}})))
      << r.body;

  EXPECT_EQ(entry(2).at("identity"), "127.0.0.9");
  EXPECT_EQ(entry(2).at("outcome"), "noAnswer") << r.body;

  EXPECT_EQ(entry(3).at("identity"), "127.0.0.3");
  EXPECT_EQ(entry(3).at("outcome"), "otherCode") << r.body;
  // An otherCode entry reports the code the monitor actually answered with, not the preset's code.
  EXPECT_EQ(entry(3).at("deviceCode").to_number<int>(), code == 2 ? 6 : 2);

  EXPECT_EQ(writesSeen(*monitor), writesBefore) << "a check writes nothing";
  // The other-code monitor may be read, but nothing else may reach it.
  EXPECT_EQ(writesSeen(*other), 0u);
}

// Each instance is named after its code, for example code_135.
INSTANTIATE_TEST_SUITE_P(Codes, CheckOfEveryCode, testing::Values(2, 6, 135, 138, 139),
                         [](const auto& info) { return "code_" + std::to_string(info.param); });

// Many monitors, each with two screens: every entry answers for its own
// target, in the order listed.
TEST_F(CheckProcTest, ManyMonitorsEachAnswerForTheirOwnScreens) {
  auto fleet = startSimulator({"--fleet", "127.0.1.1-127.0.1.40", "--code", "2", "--screens", "1,2", "--verbose"});
  auto look = fieldsOf("127.0.1.1", 1);
  putPreset("Floor", 2, look);
  // Only screen 2 of monitor 17 now differs from the preset taken from monitor 1, screen 1.
  ASSERT_EQ(call("PATCH", "/api/v1/devices/127.0.1.17/screens/2", R"({"Volume":7})").status, 200);
  std::vector<std::pair<std::string, int>> targets;
  // This builds 80 targets: screen 2 before screen 1, and monitors from 40 down to 1. The answer's
  // order therefore cannot come from address order.
  for (int screen : {2, 1})
    for (int m = 40; m >= 1; --m) targets.emplace_back("127.0.1." + std::to_string(m), screen);
  const auto r = check("Floor", targetsBody(targets));
  ASSERT_EQ(r.status, 200) << r.body;
  const json::array entries = dataOf(r).at("targets").as_array();
  ASSERT_EQ(entries.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& e = entries[i].as_object();
    EXPECT_EQ(e.at("identity"), targets[i].first.c_str());
    EXPECT_EQ(e.at("screen").to_number<int>(), targets[i].second);
    // Exactly one of the 80 pairs is expected to differ.
    const bool changed = targets[i] == std::pair<std::string, int>{"127.0.1.17", 2};
    EXPECT_EQ(e.at("outcome"), changed ? "differs" : "matches") << json::serialize(e);
  }
}

struct NotFoundCase {
  const char* name;
  const char* target;
  const char* message;  // held by the message; empty: the plain 404
};

class CheckNotFound : public CheckProcTest, public testing::WithParamInterface<NotFoundCase> {};

TEST_P(CheckNotFound, Answers404) {
  auto monitor = startMonitor("127.0.0.2", 2);
  // The preset exists, so each 404 comes from the path alone. The monitor must not be read.
  putPreset("House%20look", 2, {{"Brightness", 50}});
  const auto r = call("POST", GetParam().target, targetsBody({{"127.0.0.2", 1}}));
  EXPECT_EQ(r.status, 404) << r.body;
  // For an empty message, find returns 0, so those cases check only the status and that a message
  // string exists.
  EXPECT_NE(messageOf(r).find(GetParam().message), std::string::npos) << r.body;
  EXPECT_EQ(monitor->Stdout().find("\"event\":\"recv\""), std::string::npos) << "nothing was read";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CheckNotFound,
    testing::Values(NotFoundCase{"unknown_preset", "/api/v1/presets/Nope/check", "no preset named \"Nope\""},
                    NotFoundCase{"name_is_case_sensitive", "/api/v1/presets/house%20look/check",
                                 "no preset named \"house look\""},
                    NotFoundCase{"unencoded_prefix_of_a_name", "/api/v1/presets/House/check", "\"House\""},
                    NotFoundCase{"no_name", "/api/v1/presets//check", ""},
                    NotFoundCase{"no_check", "/api/v1/presets/House%20look", ""},
                    NotFoundCase{"other_verb", "/api/v1/presets/House%20look/apply", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct BodyCase {
  const char* name;
  // A std::string rather than const char*, because manyTargets builds its body at run time.
  std::string body;
  const char* message;  // held by the 400's message
};

class CheckBodies : public CheckProcTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(CheckBodies, Answer400AndReadNothing) {
  auto monitor = startMonitor("127.0.0.2", 2);
  putPreset("Look", 2, {{"Brightness", 50}});
  const auto r = check("Look", GetParam().body);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(messageOf(r).find(GetParam().message), std::string::npos) << r.body;
  EXPECT_EQ(monitor->Stdout().find("\"event\":\"recv\""), std::string::npos) << "nothing was read";
}

std::string manyTargets(int n) {
  // n copies of one target; the list is refused or taken on its length alone.
  std::vector<std::pair<std::string, int>> t(n, {"127.0.0.2", 1});
  return targetsBody(t);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, CheckBodies,
    testing::Values(BodyCase{"not_json", "targets", "\"targets\""}, BodyCase{"no_targets", "{}", "\"targets\""},
                    BodyCase{"empty_list", R"({"targets":[]})", "\"targets\""},
                    BodyCase{"too_many", manyTargets(257), "at most 256 targets"},
                    BodyCase{"no_screen", R"({"targets":[{"identity":"127.0.0.2"}]})", "targets[0]"},
                    BodyCase{"name_for_address", R"({"targets":[{"identity":"127.0.0.2","screen":1},{"identity":"studio","screen":1}]})",
                             "targets[1].identity: \"studio\""},
                    BodyCase{"screen_0", R"({"targets":[{"identity":"127.0.0.2","screen":0}]})", "targets[0].screen: 0"},
                    BodyCase{"screen_9", R"({"targets":[{"identity":"127.0.0.2","screen":9}]})", "targets[0].screen: 9"},
                    BodyCase{"screen_text", R"({"targets":[{"identity":"127.0.0.2","screen":"1"}]})",
                             "targets[0].screen: \"1\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The most targets a check may list are taken.
TEST_F(CheckProcTest, TakesTheMostTargets) {
  auto monitor = startMonitor("127.0.0.2", 2);
  putPreset("Look", 2, {{"Brightness", 50}});
  const auto r = check("Look", manyTargets(256));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(dataOf(r).at("targets").as_array().size(), 256u);
}

struct GuardCase {
  const char* name;
  std::map<std::string, std::string> headers;
  int status;
};

class CheckGuard : public CheckProcTest, public testing::WithParamInterface<GuardCase> {};

// Another site's page can neither check nor learn a monitor's settings this
// way; scripts and our own page can.
TEST_P(CheckGuard, RefusesOtherSitesPages) {
  auto monitor = startMonitor("127.0.0.2", 2);
  putPreset("Look", 2, {{"Brightness", 50}});
  const auto r = check("Look", targetsBody({{"127.0.0.2", 1}}), GetParam().headers);
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  // Only refused requests must leave the monitor unread; accepted ones read it.
  if (GetParam().status == 403) {
    EXPECT_EQ(monitor->Stdout().find("\"event\":\"recv\""), std::string::npos);
  }
}

// Scripts without browser headers, and browsers that send X-Corvane-Request, are served. A foreign
// Origin, a cross-site or same-site Sec-Fetch-Site, and a browser User-Agent alone are refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, CheckGuard,
    testing::Values(GuardCase{"script", {}, 200},
                    GuardCase{"own_page", {{"User-Agent", "Mozilla/5.0"}, {"X-Corvane-Request", "1"}}, 200},
                    GuardCase{"foreign_origin", {{"Origin", "http://evil.example"}}, 403},
                    GuardCase{"cross_site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
                    GuardCase{"same_site_other_port", {{"Sec-Fetch-Site", "same-site"}}, 403},
                    GuardCase{"browser_without_proof", {{"User-Agent", "Mozilla/5.0"}}, 403}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testsupport
