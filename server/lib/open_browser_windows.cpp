/*
 * Opens a URL on Windows: the URL is percent-encoded, put into an environment variable the child
 * inherits, and expanded by the system folder's cmd.exe running start; the process starts hidden
 * and its handles are closed at once.
 */
#include "lib/open_browser.h"

#if defined(_WIN32)

#include "lib/open_browser_windows.h"
#include "lib/utf8_path.h"

#include <windows.h>

#include <fmt/format.h>

#include <vector>

namespace corvane::lib {

std::wstring BrowserCommandLine() {
  // /d: no AutoRun commands of the user's; "" is start's window title, so
  // that a URL is never taken for one.
  return L"cmd.exe /d /v:on /c start \"\" !" + std::wstring(kBrowserUrlVariable) + L"!";
}

std::wstring CommandInterpreter() {
  std::vector<wchar_t> folder(MAX_PATH);
  for (;;) {
    // When the buffer is too small the call returns the size needed including the terminator, else
    // the length copied; the loop grows the buffer and tries again.
    UINT n = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0) return {};
    if (n < folder.size()) return std::wstring(folder.data(), n) + L"\\cmd.exe";
    folder.resize(n);
  }
}

std::string UrlForCmd(std::string_view url) {
  std::string out;
  // As unsigned char, bytes from 0x80 up compare as large values, so non-ASCII UTF-8 is encoded.
  for (unsigned char c : url) {
    bool plain = c > 0x20 && c < 0x7f && std::string_view("\"^&|<>()!").find(static_cast<char>(c)) ==
                                             std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // Example: a blank (0x20) becomes %20 and "!" becomes %21.
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

void Openbrowser(const std::string& url) {
  // The child inherits the variable; the URL never appears on its command line.
  std::wstring value = PathFromUtf8(UrlForCmd(url)).wstring();
  std::wstring name(kBrowserUrlVariable);
  if (!::SetEnvironmentVariableW(name.c_str(), value.c_str())) return;
  std::wstring program = CommandInterpreter();
  if (program.empty()) return;
  std::wstring line = BrowserCommandLine();
  // CreateProcessW may write into the command line, so it gets a writable copy with its
  // terminator.
  std::vector<wchar_t> commandLine(line.begin(), line.end());
  commandLine.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
    return;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace corvane::lib

#endif  // _WIN32
