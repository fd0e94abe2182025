#if defined(_WIN32)

#include "zlog/console.h"

#include <windows.h>

namespace corvane::zlog {

bool PrepareConsoleColours() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return false;
  // Our lines are UTF-8 (paths and labels may hold any character).
  ::SetConsoleOutputCP(CP_UTF8);
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace corvane::zlog

#endif
