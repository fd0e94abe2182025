// The live log file as the system holds it: a handle opened for appending,
// and the folder it lives in. One file per platform (log_file_*.cpp); the
// rotation and retention around it (rotate.cpp) are the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace corvane::zlog {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens an existing file for appending.
  std::error_code OpenAppend(const std::filesystem::path& path);
  // Creates an empty file at `path`, replacing one that is there, with the
  // permissions `perms` (0644 when none are given; where the system has such
  // permissions, the creation mask does not narrow given ones).
  std::error_code Create(const std::filesystem::path& path, std::optional<std::filesystem::perms> perms);
  // Writes all of `data` at the end of the file; `written` counts what went
  // out, also when the write fails part-way.
  std::error_code Write(std::string_view data, std::size_t& written);
  void Close();
  bool IsOpen() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor or a HANDLE
};

// Makes `dir` and its missing parents for the log (0744 where the system has
// such permissions); an existing folder is fine, an existing file is not.
std::error_code MakeLogFolders(const std::filesystem::path& dir);

}  // namespace corvane::zlog
