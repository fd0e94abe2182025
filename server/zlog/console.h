// Whether the console shows the development log's colours; one file per
// platform (console_*.cpp).
#pragma once

namespace corvane::zlog {

// Prepares standard output for coloured UTF-8 lines where it can and says
// whether colour escapes will show as colours. Linux terminals take them as
// they are. A Windows console needs virtual-terminal processing switched on
// (Windows 10 and later); where that fails, or when the output is no console
// at all, lines are written plain.
bool PrepareConsoleColours();

}  // namespace corvane::zlog
