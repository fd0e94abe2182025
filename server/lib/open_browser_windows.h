// How Openbrowser hands a URL to the command interpreter on Windows; apart
// for the Windows tests.
#pragma once

#include <string>
#include <string_view>

namespace corvane::lib {

// The environment variable that carries the URL to "cmd".
inline constexpr std::wstring_view kBrowserUrlVariable = L"CORVANE_OPEN_URL";

// "cmd" /c start with the URL taken from kBrowserUrlVariable by delayed
// expansion (/v:on), which happens after the line is parsed: no character of
// the URL can end the command or start another one.
std::wstring BrowserCommandLine();

// The full path of the system's own command interpreter, in the system
// folder ("C:\Windows\System32\cmd.exe"); empty when the folder is not
// known. Given as the program to start, so that a "cmd.exe" planted beside
// corvane.exe (in a Downloads folder, say) is never the one that runs.
std::wstring CommandInterpreter();

// The URL as "start" may take it as one argument: blanks, quotes, control
// and non-ASCII characters and the interpreter's own ^ & | < > ( ) ! are
// percent-encoded (UTF-8); everything else stays as it is.
std::string UrlForCmd(std::string_view url);

}  // namespace corvane::lib
