// Device search through the real server: on loopback, and by broadcast on a
// small network of namespaces that the test builds itself.
#include "support/server.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

// The message that ends a search: zero ids and code, an empty ip and null data.
constexpr const char* kDone =
    R"({"code":200,"message":"OK","cmd":"broadcast","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})";

// With a prefix such as {ip, netns, exec, ns}, ip becomes the program and runs "netns exec ns
// <simulator> --bind …". --verbose makes the simulator print the recv events the tests look for.
// Failing to see the ready event within 5s marks the test failed, but the process is still
// returned.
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

// With an empty ip and no interface to broadcast on, the page receives only kDone. Sending a
// second search checks the connection still answers afterwards.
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

// Returns the first ip binary that exists, or an empty string, which Build reports as "no ip
// tool".
std::string ipTool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return {};
}

// A bridge in a namespace of its own, device hosts in namespaces of their own,
// and this test's namespace as the server's host, all on 10.77.0.0/24. Every
// name carries our process id, so parallel runs do not meet; the destructor
// removes everything, whatever happened.
class TestNetwork {
 public:
  // The tag is "cvn" followed by the process id. Each namespace and link name starts with it.
  TestNetwork() : tool_(ipTool()), tag_("cvn" + std::to_string(::getpid())) {}
  ~TestNetwork() {
    for (const std::string& ns : namespaces_) run({"netns", "del", ns});
    // Gone with its peer already, unless the bridge was never made.
    if (hostLink_) run({"link", "del", hostLink()});
  }

  // Empty on success, else what failed.
  std::string Build(int devices) {
    if (tool_.empty()) return "no ip tool";
    // The bridge namespace is created first, through add, so it is recorded for the destructor
    // even if a later step fails.
    if (std::string e = add(bridge()); !e.empty()) return e;
    for (auto step : std::vector<std::vector<std::string>>{
             {"-n", bridge(), "link", "add", "br0", "type", "bridge"},
             {"-n", bridge(), "link", "set", "br0", "up"},
             {"link", "add", hostLink(), "type", "veth", "peer", "name", "h0", "netns", bridge()},
         }) {
      if (run(step) != 0) return "ip " + join(step);
    }
    // Set only once the veth pair exists, so the destructor deletes the host link only when there
    // is one.
    hostLink_ = true;
    for (auto step : std::vector<std::vector<std::string>>{
             {"-n", bridge(), "link", "set", "h0", "master", "br0", "up"},
             {"addr", "add", "10.77.0.1/24", "dev", hostLink()},
             {"link", "set", hostLink(), "up"},
             // The limited broadcast needs a route.
             {"route", "add", "default", "dev", hostLink()},
         }) {
      if (run(step) != 0) return "ip " + join(step);
    }
    // Device i gets 10.77.0.(i+1): device 1 is .2 and device 2 is .3, matching the expected
    // answers, while the host side is .1.
    for (int i = 1; i <= devices; ++i) {
      std::string ns = device(i);
      std::string peer = "d" + std::to_string(i);
      if (std::string e = add(ns); !e.empty()) return e;
      for (auto step : std::vector<std::vector<std::string>>{
               {"-n", bridge(), "link", "add", peer, "type", "veth", "peer", "name", "eth0", "netns", ns},
               {"-n", bridge(), "link", "set", peer, "master", "br0", "up"},
               {"-n", ns, "addr", "add", "10.77.0." + std::to_string(i + 1) + "/24", "dev", "eth0"},
               {"-n", ns, "link", "set", "eth0", "up"},
               {"-n", ns, "link", "set", "lo", "up"},
               {"-n", ns, "route", "add", "default", "dev", "eth0"},
           }) {
        if (run(step) != 0) return "ip " + join(step);
      }
    }
    return {};
  }

  // The prefix handed to startSimulator to run it inside a device namespace.
  std::vector<std::string> ExecIn(const std::string& ns) const { return {tool_, "netns", "exec", ns}; }
  std::string device(int i) const { return tag_ + "d" + std::to_string(i); }

 private:
  std::string bridge() const { return tag_ + "br"; }
  std::string hostLink() const { return tag_ + "h"; }

  // A namespace is recorded for deletion only after its creation succeeded.
  std::string add(const std::string& ns) {
    if (run({"netns", "add", ns}) != 0) return "ip netns add " + ns;
    namespaces_.push_back(ns);
    return {};
  }

  // Gives the ip tool's exit status, or -1 when Wait reports no status within 10s.
  int run(const std::vector<std::string>& args) const {
    ChildProcess p(tool_, args);
    auto status = p.Wait(10s);
    return status ? *status : -1;
  }

  // join({"link", "add"}) gives "link add", used to name the failed step.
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

// Builds two device namespaces, or skips when that is not possible. Up to 20 messages are read,
// each within 3s, until kDone arrives. Everything read before it must be exactly the two device
// answers.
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
  // The per-address socket cannot share the port with the shared socket: a
  // warning, and the directed broadcast went through the shared socket.
  std::string log = server.process->Stdout();
  EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(UDP Send	{"IP": "10.77.0.255"})"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(UDP Send	{"IP": "255.255.255.255"})"), std::string::npos) << log;
}

}  // namespace
}  // namespace corvane::testsupport
