/*
 * Flushes output, then asks Windows how many processes share the console and whether standard
 * input is a console. It waits for a key before exiting only when WaitBeforeClosing allows it.
 */
#if defined(_WIN32)

#include "config/console_wait.h"

#include <windows.h>

#include <conio.h>
#include <cstdio>
#include <cstdlib>

namespace corvane::config {

void EndAfterStartupError(int status) {
  std::fflush(nullptr);
  DWORD ids[2] = {};
  DWORD processes = GetConsoleProcessList(ids, 2);
  DWORD mode = 0;
  bool inputIsConsole = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  if (WaitBeforeClosing(processes, inputIsConsole)) {
    std::fputs("Press any key to close this window.\n", stderr);
    std::fflush(stderr);
    (void)_getch();
  }
  std::exit(status);
}

}  // namespace corvane::config

#endif
