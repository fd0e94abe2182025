/*
 * Tests WaitBeforeClosing, which decides from the number of processes sharing the console and
 * whether input comes from a console if the program should pause before its window closes. In
 * these cases it waits only for a console with one process and console input; a shared console or
 * redirected input never waits.
 */
#include "config/console_wait.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::config {
namespace {

struct WaitCase {
  const char* name;
  unsigned long consoleProcesses;
  bool inputIsConsole;
  bool waits;
};

class ConsoleWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(ConsoleWaitTest, WaitsOnlyInAConsoleOfItsOwn) {
  EXPECT_EQ(WaitBeforeClosing(GetParam().consoleProcesses, GetParam().inputIsConsole), GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ConsoleWaitTest,
    testing::Values(WaitCase{"DoubleClicked", 1, true, true},
                    WaitCase{"FromCommandPrompt", 2, true, false},
                    WaitCase{"FromAScriptInAPrompt", 3, true, false},
                    WaitCase{"NoConsole", 0, false, false},
                    WaitCase{"OwnConsoleButInputRedirected", 1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::config
