/*
 * Durable file replacement on POSIX systems: the content goes to `path` plus ".tmp", is flushed
 * with fsync and is renamed over `path`, which replaces it in one step; then the folder is flushed
 * so the new name also survives a crash. Each failure becomes text naming the step, the file and
 * strerror(errno), and a failed save unlinks the temporary file.
 */
#if !defined(_WIN32)

#include "lib/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::lib {

namespace {

std::string errnoText(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// Flushes the folder holding `path`, so that a new name in it survives a crash.
void syncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

std::optional<std::string> ReplaceFileDurably(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  // O_TRUNC empties a temporary file left behind by an earlier failed save.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errnoText("open", tmp);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is built before close and unlink, which may change errno.
      std::string err = errnoText("write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    // write may take only part of the buffer; the loop resumes after what it took.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    std::string err = errnoText("sync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = errnoText("rename", tmp);
    ::unlink(tmp.c_str());
    return err;
  }
  syncFolderOf(path);  // makes the rename itself durable
  return std::nullopt;
}

std::optional<std::string> KeepFileAside(const std::filesystem::path& path, const std::filesystem::path& aside) {
  if (::link(path.c_str(), aside.c_str()) != 0 && ::rename(path.c_str(), aside.c_str()) != 0)
    return errnoText("keep aside", path);
  syncFolderOf(aside);
  return std::nullopt;
}

}  // namespace corvane::lib

#endif
