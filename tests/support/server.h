// Test support: a running corvane on a free port with a home of its own.
#pragma once

#include "support/process.h"

#include <map>
#include <memory>
#include <string>

namespace corvane::testsupport {

struct RunningServer {
  std::unique_ptr<TempDir> home;
  std::unique_ptr<ChildProcess> process;
  int port = 0;
};

// Starts build/<binary> with -port on a free port and HOME in a fresh folder
// (or `home` when given), and waits for its banner. `env` adds variables.
RunningServer StartServer(const std::string& binary = "corvane", const std::string& home = "",
                          const std::map<std::string, std::string>& env = {});

#define CORVANE_REQUIRE_ISOLATION()                                                      \
  do {                                                                                   \
    if (!::corvane::testsupport::IsolatedNetwork())                                      \
      GTEST_SKIP() << "not in a private network namespace: run through script/test";     \
  } while (0)

}  // namespace corvane::testsupport
