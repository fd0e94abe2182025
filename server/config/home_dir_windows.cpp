// The home folder on Windows: %USERPROFILE% (what the system sets for every
// logged-on user), else the profile folder the shell knows. Read as UTF-16
// and handed on as UTF-8, so that any user name survives.
#if defined(_WIN32)

#include "config/config.h"
#include "lib/utf8_path.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace corvane::config {

std::string HomeDir() {
  DWORD len = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (len > 1) {
    std::vector<wchar_t> buf(len);
    DWORD got = ::GetEnvironmentVariableW(L"USERPROFILE", buf.data(), len);
    if (got > 0 && got < len) return lib::Utf8(std::filesystem::path(std::wstring(buf.data(), got)));
  }
  PWSTR profile = nullptr;
  std::string home;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile)) && profile != nullptr)
    home = lib::Utf8(std::filesystem::path(profile));
  ::CoTaskMemFree(profile);
  return home;
}

}  // namespace corvane::config

#endif
