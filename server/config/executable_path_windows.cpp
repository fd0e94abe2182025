// The running executable's path on Windows, as UTF-8.
#if defined(_WIN32)

#include "config/config.h"
#include "lib/utf8_path.h"

#include <windows.h>

#include <vector>

namespace corvane::config {

std::string ExecutablePath(std::error_code& ec) {
  // The path may be longer than MAX_PATH; grow until it fits.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD got = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (got == 0) {
      ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
      return {};
    }
    if (got < buf.size()) {
      ec.clear();
      return lib::Utf8(std::filesystem::path(std::wstring(buf.data(), got)));
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace corvane::config

#endif
