/*
 * Implements LogFile and MakeLogFolders with POSIX calls. handle_ holds a file descriptor or
 * kClosed. OpenAppend and Create close any open descriptor before opening, so a LogFile holds at
 * most one. Failures come back as errno values in the generic category.
 */
#if !defined(_WIN32)

#include "zlog/log_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::zlog {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kFolderMode = 0744;

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::error_code LogFile::OpenAppend(const std::filesystem::path& path) {
  Close();
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return lastError();
  handle_ = fd;
  return {};
}

std::error_code LogFile::Create(const std::filesystem::path& path, std::optional<std::filesystem::perms> perms) {
  Close();
  // Only the low twelve bits of the given perms pass through; for example, owner_read, owner_write
  // and group_read give 0640.
  mode_t mode = perms ? static_cast<mode_t>(*perms) & 07777 : kNewFileMode;
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return lastError();
  // The creation mask may have narrowed the mode; given permissions stay whole.
  if (perms) ::fchmod(fd, mode);
  handle_ = fd;
  return {};
}

std::error_code LogFile::Write(std::string_view data, std::size_t& written) {
  written = 0;
  while (!data.empty()) {
    // A short write is not an error: the loop goes on after the bytes already taken, and EINTR
    // retries the same call.
    ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

void LogFile::Close() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

std::error_code MakeLogFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st{};
  // A failed stat counts as missing, so the parent is made first. For logs/a with neither present,
  // logs is made, then logs/a; an empty parent ends the recursion.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::make_error_code(std::errc::not_a_directory);
  }
  if (auto ec = MakeLogFolders(dir.parent_path())) return ec;
  if (::mkdir(dir.c_str(), kFolderMode) == 0 || errno == EEXIST) return {};
  return lastError();
}

}  // namespace corvane::zlog

#endif
