// The end of a start that failed, as a console user sees it. A program started
// by a double click on Windows owns a console window of its own, which closes
// with the program: the error would flash by unread, so that start waits for
// a key first. Started from a command prompt (or with its input not a
// console) it ends at once, as everywhere else.
#pragma once

namespace corvane::config {

// The rule: wait only when this program is the console's one process (the
// console was made for it) and a person can answer on it (its input is that
// console). consoleProcesses 0 means there is no console at all.
bool WaitBeforeClosing(unsigned long consoleProcesses, bool inputIsConsole);

// Ends the process with status after a start-up error has been printed,
// waiting for a key first where WaitBeforeClosing says so. One file per
// platform (console_wait_*.cpp); elsewhere than on Windows it never waits.
[[noreturn]] void EndAfterStartupError(int status);

}  // namespace corvane::config
