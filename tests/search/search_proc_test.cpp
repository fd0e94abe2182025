// Device search through the real server: on loopback, and by broadcast on a
// small network of namespaces that the test builds itself.
#include "support/server.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

constexpr const char* kDone =
    R"({"code":200,"message":"OK","cmd":"broadcast","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})";

std::unique_ptr<ChildProcess> startSimulator(std::vector<std::string> prefix, const std::string& address, int code,
                                             int id) {
  std::string path = BinaryPath("corvane-devsim");
  std::vector<std::string> args{"--bind", address, "--code", std::to_string(code), "--id", std::to_string(id),
                                "--verbose"};
  if (!prefix.empty()) {
    std::string tool = prefix.front();
    prefix.erase(prefix.begin());
    prefix.push_back(path);
    args.insert(args.begin(), prefix.begin(), prefix.end());
    path = tool;
  }
  auto sim = std::make_unique<ChildProcess>(path, args);
  EXPECT_TRUE(sim->WaitForOutput("\"event\":\"ready\"", 5s)) << sim->Stderr();
  return sim;
}

TEST(SearchProcTest, SearchWithAnAddressGoesOnlyThere) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer();
  auto two = startSimulator({}, "127.0.0.2", 2, 1);
  auto three = startSimulator({}, "127.0.0.3", 2, 1);
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server.port, "/lan"));
  ASSERT_TRUE(page.Send(R"({"cmd":"search","deviceId":255,"screenId":1,"ip":"127.0.0.2"})"));
  auto m = page.Read(3s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text,
            R"({"code":200,"message":"OK","cmd":"search","deviceId":1,"screenId":1,"deviceCode":2,"ip":"127.0.0.2","data":[]})");
  // An ordinary datagram: no search ran, so no done message.
  EXPECT_TRUE(page.Drain(600ms).empty());
  EXPECT_NE(two->Stdout().find(R"("event":"recv","cmd":255,"id":255,"screen":1,"code":255)"), std::string::npos);
  EXPECT_EQ(three->Stdout().find("\"event\":\"recv\""), std::string::npos) << three->Stdout();
}

TEST(SearchProcTest, WithoutSuitableInterfaceOnlyTheDoneMessageFollows) {
  CORVANE_REQUIRE_ISOLATION();
  auto server = StartServer();
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server.port, "/lan"));
  ASSERT_TRUE(page.Send(R"({"cmd":"search","deviceId":255,"screenId":1,"ip":""})"));
  auto m = page.Read(1s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, kDone);
  // The link goes on.
  ASSERT_TRUE(page.Send(R"({"cmd":"search","deviceId":255,"screenId":1,"ip":""})"));
  m = page.Read(1s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, kDone);
}

std::string ipTool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return {};
}

// How the test network is laid out.
struct Layout {
  // The server's host gets "default dev <link>"; without it a limited
  // broadcast has no route, as on a studio network without a gateway.
  bool hostDefaultRoute = true;
  // Device i gets <deviceNet><deviceFirst + i - 1>/24: in the host's subnet
  // (10.77.0.0/24) or outside it.
  std::string deviceNet = "10.77.0.";
  int deviceFirst = 2;
  // A second address of the host's link, in a subnet of its own whose
  // broadcast route is removed: its directed broadcast fails (no route)
  // while its limited broadcast still leaves.
  std::string brokenHostAddress;
};

// A bridge in a namespace of its own, device hosts in namespaces of their own,
// and this test's namespace as the server's host on 10.77.0.0/24 (devices
// there too unless the layout says otherwise). Every name carries our process
// id, so parallel runs do not meet; the destructor removes everything,
// whatever happened.
class TestNetwork {
 public:
  TestNetwork() : tool_(ipTool()), tag_("cvn" + std::to_string(::getpid())) {}
  ~TestNetwork() {
    for (const std::string& ns : namespaces_) run({"netns", "del", ns});
    // Gone with its peer already, unless the bridge was never made.
    if (hostLink_) run({"link", "del", hostLink()});
  }

  // Empty on success, else what failed.
  std::string Build(int devices, const Layout& layout = {}) {
    if (tool_.empty()) return "no ip tool";
    if (std::string e = add(bridge()); !e.empty()) return e;
    for (auto step : std::vector<std::vector<std::string>>{
             {"-n", bridge(), "link", "add", "br0", "type", "bridge"},
             {"-n", bridge(), "link", "set", "br0", "up"},
             {"link", "add", hostLink(), "type", "veth", "peer", "name", "h0", "netns", bridge()},
         }) {
      if (run(step) != 0) return "ip " + join(step);
    }
    hostLink_ = true;
    std::vector<std::vector<std::string>> hostSteps{
        {"-n", bridge(), "link", "set", "h0", "master", "br0", "up"},
        {"addr", "add", "10.77.0.1/24", "dev", hostLink()},
        {"link", "set", hostLink(), "up"},
    };
    if (layout.hostDefaultRoute) hostSteps.push_back({"route", "add", "default", "dev", hostLink()});
    if (!layout.brokenHostAddress.empty()) {
      std::string a = layout.brokenHostAddress;
      std::string broadcast = a.substr(0, a.rfind('.')) + ".255";
      hostSteps.push_back({"addr", "add", a + "/24", "dev", hostLink(), "noprefixroute"});
      hostSteps.push_back({"route", "del", "broadcast", broadcast, "dev", hostLink(), "table", "local"});
    }
    for (const auto& step : hostSteps) {
      if (run(step) != 0) return "ip " + join(step);
    }
    for (int i = 1; i <= devices; ++i) {
      std::string ns = device(i);
      std::string peer = "d" + std::to_string(i);
      if (std::string e = add(ns); !e.empty()) return e;
      for (auto step : std::vector<std::vector<std::string>>{
               {"-n", bridge(), "link", "add", peer, "type", "veth", "peer", "name", "eth0", "netns", ns},
               {"-n", bridge(), "link", "set", peer, "master", "br0", "up"},
               {"-n", ns, "addr", "add", layout.deviceNet + std::to_string(layout.deviceFirst + i - 1) + "/24", "dev",
                "eth0"},
               {"-n", ns, "link", "set", "eth0", "up"},
               {"-n", ns, "link", "set", "lo", "up"},
               // On-link: a device outside the host's subnet still answers it.
               {"-n", ns, "route", "add", "default", "dev", "eth0"},
           }) {
        if (run(step) != 0) return "ip " + join(step);
      }
    }
    return {};
  }

  std::vector<std::string> ExecIn(const std::string& ns) const { return {tool_, "netns", "exec", ns}; }
  std::string device(int i) const { return tag_ + "d" + std::to_string(i); }

 private:
  std::string bridge() const { return tag_ + "br"; }
  std::string hostLink() const { return tag_ + "h"; }

  std::string add(const std::string& ns) {
    if (run({"netns", "add", ns}) != 0) return "ip netns add " + ns;
    namespaces_.push_back(ns);
    return {};
  }

  int run(const std::vector<std::string>& args) const {
    ChildProcess p(tool_, args);
    auto status = p.Wait(10s);
    return status ? *status : -1;
  }

  static std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
    return s;
  }

  std::string tool_;
  std::string tag_;
  std::vector<std::string> namespaces_;
  bool hostLink_ = false;
};

TEST(SearchNetworkProcTest, BothDevicesAnswerThenTheDoneMessage) {
  CORVANE_REQUIRE_ISOLATION();
  TestNetwork network;
  if (std::string why = network.Build(2); !why.empty()) {
    GTEST_SKIP() << "cannot build the test network (needs root and network namespaces): " << why;
  }
  // Devices that hear broadcasts bind the wildcard address.
  auto first = startSimulator(network.ExecIn(network.device(1)), "0.0.0.0", 2, 1);
  auto second = startSimulator(network.ExecIn(network.device(2)), "0.0.0.0", 6, 2);
  auto server = StartServer("corvane-dev");
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server.port, "/lan"));

  ASSERT_TRUE(page.Send(R"({"cmd":"search","deviceId":255,"screenId":1,"ip":""})"));
  std::set<std::string> answers;
  bool done = false;
  for (int i = 0; i < 20 && !done; ++i) {
    auto m = page.Read(3s);
    ASSERT_TRUE(m) << "no done message";
    if (m->text == kDone) {
      done = true;
    } else {
      answers.insert(m->text);
    }
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(answers, (std::set<std::string>{
                         R"({"code":200,"message":"OK","cmd":"search","deviceId":1,"screenId":1,"deviceCode":2,"ip":"10.77.0.2","data":[]})",
                         R"({"code":200,"message":"OK","cmd":"search","deviceId":2,"screenId":1,"deviceCode":6,"ip":"10.77.0.3","data":[]})",
                     }));
  // Every datagram of the search left from the shared socket's port.
  for (auto* sim : {first.get(), second.get()}) {
    std::string out = sim->Stdout();
    EXPECT_NE(out.find(R"("event":"recv","cmd":255,"id":255,"screen":1,"code":255,"data":[],"from":"10.77.0.1:19522")"),
              std::string::npos)
        << out;
  }
  // Both broadcasts went through the shared socket, and nothing failed.
  std::string log = server.process->Stdout();
  EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(UDP Send	{"IP": "10.77.0.255"})"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(UDP Send	{"IP": "255.255.255.255"})"), std::string::npos) << log;
}

// Runs one search from `page` and gives the answers before its done message.
std::set<std::string> search(WsTestClient& page) {
  std::set<std::string> answers;
  EXPECT_TRUE(page.Send(R"({"cmd":"search","deviceId":255,"screenId":1,"ip":""})"));
  for (int i = 0; i < 20; ++i) {
    auto m = page.Read(3s);
    if (!m) {
      ADD_FAILURE() << "no done message";
      break;
    }
    if (m->text == kDone) return answers;
    answers.insert(m->text);
  }
  return answers;
}

// A studio network without a gateway: no default route on the server's host,
// and a monitor still at a factory address outside the host's subnet on the
// same link. The limited broadcast leaves through the link all the same, from
// the shared socket's port, and the monitor's answer comes back to it.
TEST(SearchNetworkProcTest, FindsADeviceOutsideOurSubnetsWithoutADefaultRoute) {
  CORVANE_REQUIRE_ISOLATION();
  TestNetwork network;
  Layout layout;
  layout.hostDefaultRoute = false;
  layout.deviceNet = "192.168.77.";
  layout.deviceFirst = 5;
  if (std::string why = network.Build(1, layout); !why.empty()) {
    GTEST_SKIP() << "cannot build the test network (needs root and network namespaces): " << why;
  }
  auto monitor = startSimulator(network.ExecIn(network.device(1)), "0.0.0.0", 2, 1);
  auto server = StartServer("corvane-dev");
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server.port, "/lan"));

  EXPECT_EQ(search(page), (std::set<std::string>{
                              R"({"code":200,"message":"OK","cmd":"search","deviceId":1,"screenId":1,"deviceCode":2,"ip":"192.168.77.5","data":[]})",
                          }));
  std::string out = monitor->Stdout();
  EXPECT_NE(out.find(R"("event":"recv","cmd":255,"id":255,"screen":1,"code":255,"data":[],"from":"10.77.0.1:19522")"),
            std::string::npos)
      << out;
  std::string log = server.process->Stdout();
  EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// An address whose broadcast cannot leave is logged once per search, in one
// WARN line that names it; the other address logs nothing and its device is
// found.
TEST(SearchNetworkProcTest, AFailedAddressIsLoggedOncePerSearch) {
  CORVANE_REQUIRE_ISOLATION();
  TestNetwork network;
  Layout layout;
  layout.hostDefaultRoute = false;  // or the directed broadcast would take it
  layout.brokenHostAddress = "10.78.0.1";
  if (std::string why = network.Build(1, layout); !why.empty()) {
    GTEST_SKIP() << "cannot build the test network (needs root and network namespaces): " << why;
  }
  auto device = startSimulator(network.ExecIn(network.device(1)), "0.0.0.0", 2, 1);
  auto server = StartServer("corvane-dev");
  WsTestClient page;
  ASSERT_TRUE(page.Connect(server.port, "/lan"));

  const std::string found =
      R"({"code":200,"message":"OK","cmd":"search","deviceId":1,"screenId":1,"deviceCode":2,"ip":"10.77.0.2","data":[]})";
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(search(page), (std::set<std::string>{found})) << round;
    std::string log = server.process->Stdout();
    std::vector<std::string> warnings;  // the lines with the level WARN
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("WARN") != std::string::npos) warnings.push_back(line);
    }
    ASSERT_EQ(warnings.size(), static_cast<std::size_t>(round)) << log;
    for (const std::string& line : warnings) {
      EXPECT_NE(line.find(R"("IP": "10.78.0.1")"), std::string::npos) << line;
      EXPECT_EQ(line.find("10.77.0.1"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace corvane::testsupport
