// Opens a URL in the user's default browser.
#pragma once

#include <string>

namespace corvane::lib {

// Hands url to the system's opener (xdg-open, open, or "cmd /c start") as a
// fully detached process and returns at once. Every failure is ignored: the
// banner already tells the user which address to open.
void Openbrowser(const std::string& url);

}  // namespace corvane::lib
