// The log file on Windows. The file is shared for reading, writing and
// deletion, so that the operator can look at it (or delete it) while the
// program runs; a viewer that holds it without sharing deletion makes the
// next rotation fail, which loses that line only.
#if defined(_WIN32)

#include "zlog/log_file.h"

#include <windows.h>

namespace corvane::zlog {

namespace {

std::error_code lastError() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

HANDLE openFile(const std::filesystem::path& path, DWORD disposition) {
  return ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::error_code LogFile::OpenAppend(const std::filesystem::path& path) {
  Close();
  HANDLE h = openFile(path, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

std::error_code LogFile::Create(const std::filesystem::path& path, std::optional<std::filesystem::perms> perms) {
  Close();
  HANDLE h = openFile(path, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  // Windows keeps only "read-only" of the permission bits; the folder's
  // access rules decide the rest.
  if (perms) {
    std::error_code ignored;
    std::filesystem::permissions(path, *perms, ignored);
  }
  return {};
}

std::error_code LogFile::Write(std::string_view data, std::size_t& written) {
  written = 0;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD n = 0;
    BOOL ok = ::WriteFile(h, data.data(), chunk, &n, nullptr);
    data.remove_prefix(n);
    written += n;
    if (!ok) return lastError();
  }
  return {};
}

void LogFile::Close() {
  if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kClosed;
}

std::error_code MakeLogFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec;
  if (!std::filesystem::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace corvane::zlog

#endif
