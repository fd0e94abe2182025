#include "zlog/rotate.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::zlog {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kFolderMode = 0744;
constexpr std::string_view kStampLayout = "YYYY-MM-DDTHH-MM-SS.mmm";

std::string errnoText(int err) { return std::strerror(err); }

// mkdir -p with one mode for every folder it makes; an existing folder is fine.
bool makeFolders(const fs::path& dir) {
  if (dir.empty()) return true;
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (!makeFolders(dir.parent_path())) return false;
  return ::mkdir(dir.c_str(), kFolderMode) == 0 || errno == EEXIST;
}

struct Backup {
  fs::path path;
  system_clock::time_point stamp;
};

bool parseDigits(std::string_view s, int& out) {
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string BackupName(const std::string& filename, system_clock::time_point t) {
  fs::path path(filename);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  auto secs = std::chrono::floor<std::chrono::seconds>(ms);
  std::time_t tt = secs.count();
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  std::string stamp = fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                  (ms - secs).count());
  std::string name = path.stem().string() + "-" + stamp + path.extension().string();
  return (path.parent_path() / name).string();
}

std::optional<system_clock::time_point> ParseBackupStamp(std::string_view s) {
  if (s.size() != kStampLayout.size()) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char want = kStampLayout[i];
    bool digit = want != '-' && want != 'T' && want != '.';
    if (digit ? (s[i] < '0' || s[i] > '9') : s[i] != want) return std::nullopt;
  }
  int year, month, day, hour, minute, second, milli;
  parseDigits(s.substr(0, 4), year);
  parseDigits(s.substr(5, 2), month);
  parseDigits(s.substr(8, 2), day);
  parseDigits(s.substr(11, 2), hour);
  parseDigits(s.substr(14, 2), minute);
  parseDigits(s.substr(17, 2), second);
  parseDigits(s.substr(20, 3), milli);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  std::time_t tt = ::timegm(&tm);
  return system_clock::from_time_t(tt) + std::chrono::milliseconds(milli);
}

RotateWriter::RotateWriter(RotateConfig config) : config_(std::move(config)) {}

RotateWriter::~RotateWriter() {
  {
    std::lock_guard lock(retMu_);
    stopping_ = true;
  }
  retCv_.notify_all();
  if (retThread_.joinable()) retThread_.join();
  closeFile();
}

system_clock::time_point RotateWriter::now() const {
  return config_.now ? config_.now() : system_clock::now();
}

std::optional<std::string> RotateWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  auto len = static_cast<std::int64_t>(data.size());
  if (len > config_.maxSize) {
    return fmt::format("write length {} exceeds maximum file size {}", len, config_.maxSize);
  }
  if (fd_ < 0) {
    if (auto err = openExistingOrNew(len)) return err;
  } else if (size_ + len > config_.maxSize) {
    if (auto err = rotate()) return err;
  }
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fmt::format("write {}: {}", config_.filename, errnoText(errno));
    }
    size_ += n;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Opens the live file for appending, rotating first when the pending write
// would reach the limit, or starts a new file when there is none.
std::optional<std::string> RotateWriter::openExistingOrNew(std::int64_t writeLen) {
  struct stat st{};
  if (::stat(config_.filename.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      return fmt::format("can't read log file info {}: {}", config_.filename, errnoText(errno));
    }
    auto err = openNew();
    if (!err) requestRetention();
    return err;
  }
  if (st.st_size + writeLen >= config_.maxSize) return rotate();

  int fd = ::open(config_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    // A file we cannot append to is moved aside rather than given up on.
    auto err = openNew();
    if (!err) requestRetention();
    return err;
  }
  fd_ = fd;
  size_ = st.st_size;
  requestRetention();
  return std::nullopt;
}

// Moves an existing live file to its rotated name and creates an empty one
// with the same permissions (0644 when there was none).
std::optional<std::string> RotateWriter::openNew() {
  fs::path path(config_.filename);
  if (!makeFolders(path.parent_path())) {
    return fmt::format("can't make folder for log file {}: {}", config_.filename, errnoText(errno));
  }
  mode_t mode = kNewFileMode;
  bool moved = false;
  struct stat st{};
  if (::stat(config_.filename.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    std::string backup = BackupName(config_.filename, now());
    if (::rename(config_.filename.c_str(), backup.c_str()) != 0) {
      return fmt::format("can't rename log file {}: {}", config_.filename, errnoText(errno));
    }
    moved = true;
  }
  int fd = ::open(config_.filename.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    return fmt::format("can't open new log file {}: {}", config_.filename, errnoText(errno));
  }
  // The creation mask may have narrowed the mode; the new file keeps the old one's.
  if (moved) ::fchmod(fd, mode);
  fd_ = fd;
  size_ = 0;
  return std::nullopt;
}

std::optional<std::string> RotateWriter::rotate() {
  closeFile();
  auto err = openNew();
  if (!err) requestRetention();
  return err;
}

void RotateWriter::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RotateWriter::requestRetention() {
  {
    std::lock_guard lock(retMu_);
    ++retRequested_;
    if (!retThread_.joinable()) retThread_ = std::thread([this] { retentionLoop(); });
  }
  retCv_.notify_all();
}

void RotateWriter::WaitRetention() {
  std::unique_lock lock(retMu_);
  std::uint64_t target = retRequested_;
  retCv_.wait(lock, [&] { return retDone_ >= target; });
}

// One pass serves every request made before it started, so a burst of
// rotations costs one folder listing.
void RotateWriter::retentionLoop() {
  std::unique_lock lock(retMu_);
  while (true) {
    retCv_.wait(lock, [&] { return stopping_ || retDone_ < retRequested_; });
    if (retDone_ >= retRequested_) return;
    std::uint64_t target = retRequested_;
    lock.unlock();
    removeOldBackups();
    lock.lock();
    retDone_ = target;
    retCv_.notify_all();
  }
}

void RotateWriter::removeOldBackups() {
  fs::path path(config_.filename);
  std::string prefix = path.stem().string() + "-";
  std::string ext = path.extension().string();
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();

  std::vector<Backup> backups;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + ext.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
    if (!it->is_regular_file(ec)) continue;
    std::string_view stamp(name);
    stamp = stamp.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    if (auto t = ParseBackupStamp(stamp)) backups.push_back({it->path(), *t});
  }
  if (ec) {
    std::fputs(fmt::format("zlog: can't list log folder {}: {}\n", dir.string(), ec.message()).c_str(),
               stderr);
    return;
  }

  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });
  auto cutoff = now() - config_.maxAge;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    bool keep = static_cast<int>(i) < config_.maxBackups && backups[i].stamp >= cutoff;
    if (keep) continue;
    if (!fs::remove(backups[i].path, ec) && ec) {
      std::fputs(fmt::format("zlog: can't remove old log file {}: {}\n", backups[i].path.string(),
                             ec.message())
                     .c_str(),
                 stderr);
    }
  }
}

}  // namespace corvane::zlog
