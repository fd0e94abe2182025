// Test support: a small LAN that a search by broadcast reaches. A bridge in
// the test's own network namespace holds the server's address; each simulated
// monitor runs in a namespace of its own, linked to the bridge by a veth pair,
// with its address and an on-link default route. Every name carries the
// process id, so parallel runs do not meet; the destructor removes it all.
// Needs root and a private namespace (see CORVANE_REQUIRE_ISOLATION).
#pragma once

#include "support/process.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::testsupport {

class TestLan {
 public:
  TestLan();
  ~TestLan();
  TestLan(const TestLan&) = delete;
  TestLan& operator=(const TestLan&) = delete;

  // `host` and every device address are given with their prefix
  // ("10.77.0.1/24"). Empty on success, else the step that failed.
  std::string Build(const std::string& host, const std::vector<std::string>& devices);

  // A simulator inside device `i`'s namespace (0-based), bound to the
  // wildcard address so that it hears broadcasts; `args` follow --bind.
  // Waits for it to be ready.
  std::unique_ptr<ChildProcess> StartSimulator(std::size_t i, const std::vector<std::string>& args) const;

 private:
  int run(const std::vector<std::string>& args) const;

  std::string tool_;
  std::string tag_;
  std::vector<std::string> namespaces_;
  bool bridge_ = false;
};

}  // namespace corvane::testsupport
