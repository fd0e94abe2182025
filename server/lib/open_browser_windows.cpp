#include "lib/open_browser.h"

#if defined(_WIN32)

#include <windows.h>

#include <vector>

namespace corvane::lib {

void Openbrowser(const std::string& url) {
  // The interpreter's "start" opens the URL with the default browser.
  std::string commandLine = "cmd /c start " + url;
  int wideLen = ::MultiByteToWideChar(CP_UTF8, 0, commandLine.c_str(), -1, nullptr, 0);
  if (wideLen <= 0) return;
  std::vector<wchar_t> wide(static_cast<std::size_t>(wideLen));
  ::MultiByteToWideChar(CP_UTF8, 0, commandLine.c_str(), -1, wide.data(), wideLen);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    return;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace corvane::lib

#endif  // _WIN32
