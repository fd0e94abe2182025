/*
 * Builds the LAN by running the ip tool as a child process once per step, and stops at the first
 * step that exits nonzero, returning that step's text. Each bridge and namespace is recorded as
 * soon as it exists, so the destructor removes exactly what was made. StartSimulator starts the
 * device simulator inside a namespace through "ip netns exec".
 */
#include "support/test_lan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

// The first of these fixed locations that exists; empty when none does, which Build reports as "no
// ip tool".
std::string ipTool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
  return s;
}

}  // namespace

// With pid 1234 the names are cvl1234b for the bridge, and cvl1234d0 and cvl1234v0 for device 0's
// namespace and host-side link.
TestLan::TestLan() : tool_(ipTool()), tag_("cvl" + std::to_string(::getpid())) {}

TestLan::~TestLan() {
  for (const std::string& ns : namespaces_) run({"netns", "del", ns});
  if (bridge_) run({"link", "del", tag_ + "b"});
}

int TestLan::run(const std::vector<std::string>& args) const {
  ChildProcess p(tool_, args);
  // The tool's exit status, or -1 when it does not end within 10 s; a signal gives a negative
  // value from Wait.
  auto status = p.Wait(10s);
  return status ? *status : -1;
}

std::string TestLan::Build(const std::string& host, const std::vector<std::string>& devices) {
  if (tool_.empty()) return "no ip tool";
  const std::string bridge = tag_ + "b";
  if (run({"link", "add", bridge, "type", "bridge"}) != 0) return "ip link add " + bridge + " type bridge";
  // Set before the address steps, so a failure there still leaves the bridge for the destructor to
  // delete.
  bridge_ = true;
  for (const auto& step : std::vector<std::vector<std::string>>{{"addr", "add", host, "dev", bridge},
                                                                {"link", "set", bridge, "up"}})
    if (run(step) != 0) return "ip " + joined(step);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string ns = tag_ + "d" + std::to_string(i);
    const std::string link = tag_ + "v" + std::to_string(i);
    if (run({"netns", "add", ns}) != 0) return "ip netns add " + ns;
    // Recorded before its link steps run, so a namespace whose setup fails is still deleted.
    namespaces_.push_back(ns);
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"link", "add", link, "type", "veth", "peer", "name", "eth0", "netns", ns},
             {"link", "set", link, "master", bridge, "up"},
             {"-n", ns, "addr", "add", devices[i], "dev", "eth0"},
             {"-n", ns, "link", "set", "eth0", "up"},
             {"-n", ns, "link", "set", "lo", "up"},
             {"-n", ns, "route", "add", "default", "dev", "eth0"},
         })
      if (run(step) != 0) return "ip " + joined(step);
  }
  return {};
}

std::unique_ptr<ChildProcess> TestLan::StartSimulator(std::size_t i, const std::vector<std::string>& args) const {
  // namespaces_.at throws for an i that Build did not create.
  std::vector<std::string> all{"netns", "exec", namespaces_.at(i), BinaryPath("corvane-devsim"), "--bind", "0.0.0.0"};
  all.insert(all.end(), args.begin(), args.end());
  auto sim = std::make_unique<ChildProcess>(tool_, all);
  EXPECT_TRUE(sim->WaitForOutput("\"event\":\"ready\"", 5s)) << sim->Stderr();
  return sim;
}

}  // namespace corvane::testsupport
