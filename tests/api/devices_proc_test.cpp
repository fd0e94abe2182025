// GET /api/v1/devices against simulated monitors of every device code on a
// small LAN of namespaces: the broadcast search, the search of one address or
// of a subnet's broadcast address, refused addresses, and searches that run
// side by side.
#include "support/server.h"
#include "support/test_lan.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace corvane::testsupport {
namespace {
namespace json = boost::json;
using namespace std::chrono_literals;

struct Monitor {
  const char* address;
  int code;
  int id;
  const char* screens;
};

// One monitor of each device code; the screens are those the search must list.
const std::vector<Monitor> kMonitors = {
    {"10.77.0.2", 2, 1, "1,2"},   {"10.77.0.3", 6, 2, "1"},        {"10.77.0.4", 135, 3, "1,2,3,4"},
    {"10.77.0.5", 138, 4, "1,3"}, {"10.77.0.6", 139, 5, "1,2,3,4,5,6,7,8"},
};

// The entry a search must give for `m`.
json::object entryOf(const Monitor& m, const std::string& label = "") {
  const json::array screens = json::parse(std::string("[") + m.screens + "]").as_array();
  return json::object{{"identity", m.address},  {"address", m.address},         {"deviceId", m.id},
                      {"deviceCode", m.code},   {"screens", screens.size()},    {"screenNumbers", screens},
                      {"label", label}};
}

class DevicesProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    std::vector<std::string> addresses;
    for (const auto& m : kMonitors) addresses.push_back(std::string(m.address) + "/24");
    if (std::string why = lan_.Build("10.77.0.1/24", addresses); !why.empty())
      GTEST_SKIP() << "cannot build the test network (needs root and network namespaces): " << why;
    for (std::size_t i = 0; i < kMonitors.size(); ++i) {
      const auto& m = kMonitors[i];
      sims_.push_back(lan_.StartSimulator(i, {"--code", std::to_string(m.code), "--id", std::to_string(m.id),
                                              "--screens", m.screens, "--verbose"}));
    }
    server_ = StartServer("corvane");
  }

  HttpResult search(const std::string& query = "", const std::map<std::string, std::string>& headers = {}) {
    return Http(server_.port, "GET", "/api/v1/devices" + query, "", headers);
  }

  TestLan lan_;
  std::vector<std::unique_ptr<ChildProcess>> sims_;
  RunningServer server_;
};

json::array listOf(const HttpResult& r) { return json::parse(r.body).as_object().at("data").as_array(); }

// Every monitor answers the broadcast, with the screens that answer a read and
// the label the web app gave it (keyed by its address, as the pages key it).
TEST_F(DevicesProcTest, BroadcastListsEveryMonitorByAddress) {
  ASSERT_EQ(Http(server_.port, "POST", "/labels?key=10.77.0.3&value=Cam%202").status, 200);
  const auto r = search();
  ASSERT_EQ(r.status, 200) << r.body;
  json::array want;
  for (const auto& m : kMonitors) want.push_back(entryOf(m, std::string(m.address) == "10.77.0.3" ? "Cam 2" : ""));
  EXPECT_EQ(listOf(r), want) << r.body;
  // The search frame the pages send: any device id, no screen, to the device port.
  for (auto& sim : sims_)
    EXPECT_NE(sim->Stdout().find(R"("event":"recv","cmd":255,"id":255,"screen":0,"code":255,"data":[])"),
              std::string::npos)
        << sim->Stdout();
}

struct AddressCase {
  const char* name;
  const char* address;
  std::vector<std::size_t> found;  // indexes into kMonitors
};

class SearchOfAnAddress : public DevicesProcTest, public testing::WithParamInterface<AddressCase> {};

// One address finds its monitor alone; the subnet's broadcast address finds
// the subnet; an address nobody holds finds nothing. Only the searched
// addresses receive the search.
TEST_P(SearchOfAnAddress, ListsWhatThatAddressReaches) {
  const auto r = search(std::string("?address=") + GetParam().address);
  ASSERT_EQ(r.status, 200) << r.body;
  json::array want;
  for (std::size_t i : GetParam().found) want.push_back(entryOf(kMonitors[i]));
  EXPECT_EQ(listOf(r), want) << r.body;
  for (std::size_t i = 0; i < kMonitors.size(); ++i) {
    const bool reached = sims_[i]->Stdout().find(R"("cmd":255)") != std::string::npos;
    const bool wanted = std::find(GetParam().found.begin(), GetParam().found.end(), i) != GetParam().found.end();
    EXPECT_EQ(reached, wanted) << kMonitors[i].address;
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, SearchOfAnAddress,
                         testing::Values(AddressCase{"code_2", "10.77.0.2", {0}},
                                         AddressCase{"code_6", "10.77.0.3", {1}},
                                         AddressCase{"code_135", "10.77.0.4", {2}},
                                         AddressCase{"code_138", "10.77.0.5", {3}},
                                         AddressCase{"code_139", "10.77.0.6", {4}},
                                         AddressCase{"subnet_broadcast", "10.77.0.255", {0, 1, 2, 3, 4}},
                                         AddressCase{"nobody", "10.77.0.9", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadAddress {
  const char* name;
  const char* query;
  const char* quoted;  // what the message must quote
};

class RefusedAddresses : public DevicesProcTest, public testing::WithParamInterface<BadAddress> {};

TEST_P(RefusedAddresses, Answer400NamingTheAddressAndSearchNothing) {
  const auto r = search(GetParam().query);
  EXPECT_EQ(r.status, 400) << r.body;
  const std::string message(json::parse(r.body).as_object().at("message").as_string());
  EXPECT_NE(message.find("dotted IPv4 address"), std::string::npos) << message;
  EXPECT_NE(message.find(std::string("\"") + GetParam().quoted + "\""), std::string::npos) << message;
  for (auto& sim : sims_) EXPECT_EQ(sim->Stdout().find("\"event\":\"recv\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Queries, RefusedAddresses,
                         testing::Values(BadAddress{"name", "?address=studio", "studio"},
                                         BadAddress{"three_parts", "?address=10.77.0", "10.77.0"},
                                         BadAddress{"over_255", "?address=10.77.0.256", "10.77.0.256"},
                                         BadAddress{"leading_zero", "?address=10.77.0.02", "10.77.0.02"},
                                         BadAddress{"ipv6", "?address=%3A%3A1", "::1"},
                                         BadAddress{"with_port", "?address=10.77.0.2%3A19523", "10.77.0.2:19523"},
                                         BadAddress{"unspecified", "?address=0.0.0.0", "0.0.0.0"},
                                         BadAddress{"empty", "?address=", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Searches asked at once each get their own answers, and a screen read asked
// meanwhile is served before the broadcast search has ended.
TEST_F(DevicesProcTest, SearchesSideBySideKeepTheirOwnAnswers) {
  std::atomic<bool> broadcastDone{false};
  auto broadcast = std::async(std::launch::async, [&] {
    auto r = search();
    broadcastDone = true;
    return r;
  });
  auto one = std::async(std::launch::async, [&] { return search("?address=10.77.0.3"); });
  auto other = std::async(std::launch::async, [&] { return search("?address=10.77.0.5"); });
  std::this_thread::sleep_for(100ms);
  const auto read = Http(server_.port, "GET", "/api/v1/devices/10.77.0.2/screens/1");
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_FALSE(broadcastDone) << "the screen read waited for the whole search";

  json::array all;
  for (const auto& m : kMonitors) all.push_back(entryOf(m));
  const auto b = broadcast.get();
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(listOf(b), all);
  const auto o = one.get();
  ASSERT_EQ(o.status, 200) << o.body;
  EXPECT_EQ(listOf(o), json::array{entryOf(kMonitors[1])});
  const auto t = other.get();
  ASSERT_EQ(t.status, 200) << t.body;
  EXPECT_EQ(listOf(t), json::array{entryOf(kMonitors[3])});
}

// Another site's page may not search (a search sends datagrams to the LAN);
// scripts and our own page may.
TEST_F(DevicesProcTest, OtherSitesPagesAreRefused) {
  for (const auto& [headers, status] :
       std::vector<std::pair<std::map<std::string, std::string>, int>>{
           {{{"Origin", "http://evil.example"}}, 403},
           {{{"Sec-Fetch-Site", "cross-site"}}, 403},
           {{{"User-Agent", "Mozilla/5.0"}}, 403},
       }) {
    const auto r = search("?address=10.77.0.2", headers);
    EXPECT_EQ(r.status, status) << headers.begin()->first << ": " << r.body;
  }
  for (auto& sim : sims_) EXPECT_EQ(sim->Stdout().find("\"event\":\"recv\""), std::string::npos);
  const auto own = search("?address=10.77.0.2", {{"User-Agent", "Mozilla/5.0"}, {"X-Corvane-Request", "1"}});
  EXPECT_EQ(own.status, 200) << own.body;
}

}  // namespace
}  // namespace corvane::testsupport
