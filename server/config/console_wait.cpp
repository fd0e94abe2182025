/*
 * Waits only when both hold: this program is the console's sole process, and its input is that
 * console.
 */
#include "config/console_wait.h"

namespace corvane::config {

bool WaitBeforeClosing(unsigned long consoleProcesses, bool inputIsConsole) {
  return consoleProcesses == 1 && inputIsConsole;
}

}  // namespace corvane::config
