// Durable replacement on Windows: the new content goes to a temporary file,
// is flushed to the disk (FlushFileBuffers), and takes the old name in one
// step with MoveFileExW, which with MOVEFILE_WRITE_THROUGH returns only once
// the move itself is on the disk.
#if defined(_WIN32)

#include "lib/durable_file.h"

#include "lib/utf8_path.h"

#include <windows.h>

#include <system_error>

namespace corvane::lib {

namespace {

std::string errorText(const std::string& what, const std::filesystem::path& path, DWORD err) {
  return what + " " + Utf8(path) + ": " + std::system_category().message(static_cast<int>(err));
}

// Writes all of content; the system's error on failure, else 0.
DWORD writeAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD chunk = content.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) return ::GetLastError();
    content.remove_prefix(written);
  }
  return 0;
}

}  // namespace

std::optional<std::string> ReplaceFileDurably(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path tmp = path;
  tmp += L".tmp";
  HANDLE file = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return errorText("open", tmp, ::GetLastError());
  std::optional<std::string> err;
  if (DWORD e = writeAll(file, content)) {
    err = errorText("write", tmp, e);
  } else if (!::FlushFileBuffers(file)) {
    err = errorText("sync", tmp, ::GetLastError());
  }
  ::CloseHandle(file);
  if (!err && !::MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = errorText("rename", tmp, ::GetLastError());
  if (err) ::DeleteFileW(tmp.c_str());
  return err;
}

std::optional<std::string> KeepFileAside(const std::filesystem::path& path, const std::filesystem::path& aside) {
  if (::CreateHardLinkW(aside.c_str(), path.c_str(), nullptr)) return std::nullopt;
  if (::MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return std::nullopt;
  return errorText("keep aside", path, ::GetLastError());
}

}  // namespace corvane::lib

#endif
