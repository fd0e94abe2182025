// Port listing on Windows: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM,
// where every serial driver enters the COM names of its present ports. A
// system without serial ports has no such key at all.
#if defined(_WIN32)

#include "serial/serial_ports.h"

#include "lib/utf8_path.h"

#include <windows.h>

namespace corvane::serial {

std::optional<std::vector<std::string>> ListSerialPorts() {
  HKEY key = nullptr;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
  if (rc != ERROR_SUCCESS) return std::nullopt;
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    wchar_t valueName[256];
    DWORD valueNameLen = 256;
    wchar_t data[256];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    rc = ::RegEnumValueW(key, i, valueName, &valueNameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) continue;  // not a COM name
    if (rc != ERROR_SUCCESS) {
      ::RegCloseKey(key);
      return std::nullopt;
    }
    if (type != REG_SZ) continue;
    std::size_t len = dataSize / sizeof(wchar_t);
    while (len > 0 && data[len - 1] == L'\0') --len;
    if (len > 0) names.push_back(lib::Utf8(std::filesystem::path(std::wstring(data, len))));
  }
  ::RegCloseKey(key);
  return names;
}

}  // namespace corvane::serial

#endif
