/*
 * Starts a server binary on a free port with a HOME of its own and returns only after it prints
 * its localhost link and answers HTTP, so tests can send requests at once.
 */
#include "support/server.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane::testsupport {
namespace {

// Takes env by value so the caller's map stays as it is; HOME set here wins over any HOME in env.
std::map<std::string, std::string> withHome(std::map<std::string, std::string> env, const std::string& home) {
  env["HOME"] = home;
  return env;
}

}  // namespace

RunningServer StartServer(const std::string& binary, const std::string& home,
                          const std::map<std::string, std::string>& env) {
  RunningServer s;
  std::string homePath = home;
  // An empty home means a TempDir owned by the result and removed with it; a given home is left in
  // place.
  if (homePath.empty()) {
    s.home = std::make_unique<TempDir>();
    homePath = s.home->Path();
  }
  s.port = FreeTcpPort();
  s.process = std::make_unique<ChildProcess>(BinaryPath(binary), std::vector<std::string>{"-port", std::to_string(s.port)},
                                             withHome(env, homePath));
  std::string link = "->  http://localhost:" + std::to_string(s.port);
  EXPECT_TRUE(s.process->WaitForOutput(link, std::chrono::seconds(10)))
      << "no banner; stdout: " << s.process->Stdout() << " stderr: " << s.process->Stderr();
  // The banner comes right before listening; wait until the port answers.
  for (int i = 0; i < 100; ++i) {
    // Up to 100 tries, 20 ms apart, which is about two seconds; if the port never answers, the
    // server is returned anyway.
    if (Http(s.port, "GET", "/version").ok) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return s;
}

}  // namespace corvane::testsupport
