/*
 * Implements the rotating writer. Write holds mu_ across the size check, any open or rotation, and
 * the append. Retention runs on a thread started at the first request and driven by the
 * retRequested_ and retDone_ counters under retMu_. BackupName puts a UTC millisecond stamp into
 * each rotated name and ParseBackupStamp reads it back, so the retention pass finds and orders
 * backups by the time in their names. requestRetention is called with mu_ held but only bumps a
 * count, so a folder listing never holds up a write.
 */
#include "zlog/rotate.h"

#include "lib/utf8_path.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace corvane::zlog {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// Only its length and separator positions are used: every other character stands for one digit, 23
// characters in all.
constexpr std::string_view kStampLayout = "YYYY-MM-DDTHH-MM-SS.mmm";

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
  fs::path path = lib::PathFromUtf8(filename);
  // Flooring to milliseconds, then to days, splits t into a date and the time within that day; for
  // example, 1.5 ms past midnight gives hours, minutes and seconds 0 and subseconds 1.
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(ms);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss time(ms - days);
  std::string stamp = fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                  time.hours().count(), time.minutes().count(), time.seconds().count(),
                                  time.subseconds().count());
  // The stamp goes between stem and extension, so app.log becomes app-<stamp>.log in the same
  // folder.
  std::string name = lib::Utf8(path.stem()) + "-" + stamp + lib::Utf8(path.extension());
  return lib::Utf8(path.parent_path() / lib::PathFromUtf8(name));
}

std::optional<system_clock::time_point> ParseBackupStamp(std::string_view s) {
  // The layout check already guarantees digits at every number position, so the parseDigits calls
  // below cannot fail and their results go unchecked.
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
  // Days past the month's end roll over into the next month, as timegm does.
  std::chrono::sys_days date =
      std::chrono::sys_days(std::chrono::year_month_day(
          std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(1))) +
      std::chrono::days(day - 1);
  // The day is added to the 1st of the month, so April 31 becomes May 1.
  return system_clock::time_point(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + std::chrono::milliseconds(milli);
}

RotateWriter::RotateWriter(RotateConfig config) : config_(std::move(config)) {}

// The loop returns only when no request is outstanding, so a pass already asked for still runs
// before the join. The file is closed last.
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
  // A piece larger than the limit could not fit even in an empty file, so it is refused before
  // anything is opened or rotated.
  if (len > config_.maxSize) {
    return fmt::format("write length {} exceeds maximum file size {}", len, config_.maxSize);
  }
  if (!file_.IsOpen()) {
    if (auto err = openExistingOrNew(len)) return err;
  } else if (size_ + len > config_.maxSize) {
    if (auto err = rotate()) return err;
  }
  std::size_t written = 0;
  auto ec = file_.Write(data, written);
  // Partial writes still count, so size_ follows what reached the file even when ec is set.
  size_ += static_cast<std::int64_t>(written);
  if (ec) return fmt::format("write {}: {}", config_.filename, ec.message());
  return std::nullopt;
}

namespace {

bool shortage(const std::error_code& ec) {
  return ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
         ec == std::errc::not_enough_memory || ec == std::errc::no_buffer_space;
}

}  // namespace

// Opens the live file for appending, rotating first when the pending write
// would reach the limit, or starts a new file when there is none.
std::optional<std::string> RotateWriter::openExistingOrNew(std::int64_t writeLen) {
  const fs::path path = lib::PathFromUtf8(config_.filename);
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Tested before ec, because a missing path comes back with its error set as well.
  if (st.type() == fs::file_type::not_found) {
    auto err = openNew();
    if (!err) requestRetention();
    return err;
  }
  if (ec) return fmt::format("can't read log file info {}: {}", config_.filename, ec.message());
  // Something that is no file (a folder) cannot be appended to and is moved
  // aside below.
  std::uintmax_t size = fs::is_regular_file(st) ? fs::file_size(path, ec) : 0;
  if (ec) size = 0;
  // Here the test is >=, so a file that the pending write would bring exactly to the limit is
  // moved aside at opening. With the default 2 MiB limit (2097152 bytes), 2097100 bytes on disk
  // plus a 100-byte write give 2097200, and the file is rotated first.
  if (static_cast<std::int64_t>(size) + writeLen >= config_.maxSize) return rotate();

  if (std::error_code openErr = file_.OpenAppend(path)) {
    // Running out of descriptors or memory says nothing about the file:
    // moving it aside would lose its history to a passing shortage.
    if (shortage(openErr)) return fmt::format("can't open log file {}: {}", config_.filename, openErr.message());
    // A file we cannot append to is moved aside rather than given up on.
    auto err = openNew();
    if (!err) requestRetention();
    return err;
  }
  size_ = static_cast<std::int64_t>(size);
  requestRetention();
  return std::nullopt;
}

// Moves an existing live file to its rotated name and creates an empty one
// with the same permissions (0644 when there was none).
std::optional<std::string> RotateWriter::openNew() {
  const fs::path path = lib::PathFromUtf8(config_.filename);
  if (auto ec = MakeLogFolders(path.parent_path())) {
    return fmt::format("can't make folder for log file {}: {}", config_.filename, ec.message());
  }
  std::optional<fs::perms> perms;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!ec && fs::exists(st)) {
    perms = st.permissions();
    fs::rename(path, lib::PathFromUtf8(BackupName(config_.filename, now())), ec);
    if (ec) return fmt::format("can't rename log file {}: {}", config_.filename, ec.message());
  }
  if (auto err = file_.Create(path, perms)) {
    return fmt::format("can't open new log file {}: {}", config_.filename, err.message());
  }
  size_ = 0;
  return std::nullopt;
}

// Closing first means a failed openNew leaves no file open, so the next Write starts again in
// openExistingOrNew.
std::optional<std::string> RotateWriter::rotate() {
  closeFile();
  auto err = openNew();
  if (!err) requestRetention();
  return err;
}

void RotateWriter::closeFile() { file_.Close(); }

void RotateWriter::requestRetention() {
  {
    std::lock_guard lock(retMu_);
    ++retRequested_;
    if (!retThread_.joinable()) retThread_ = std::thread([this] { retentionLoop(); });
  }
  retCv_.notify_all();
}

// The target is fixed at the call, so later requests do not extend the wait.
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
    // The lock is dropped during the folder work. Requests made meanwhile stay outstanding,
    // because retDone_ takes the captured target, and the next round serves them.
    lock.unlock();
    removeOldBackups();
    lock.lock();
    retDone_ = target;
    retCv_.notify_all();
  }
}

void RotateWriter::removeOldBackups() {
  fs::path path = lib::PathFromUtf8(config_.filename);
  std::string prefix = lib::Utf8(path.stem()) + "-";
  std::string ext = lib::Utf8(path.extension());
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();

  std::vector<Backup> backups;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = lib::Utf8(it->path().filename());
    // Strictly longer, so the prefix and extension with an empty stamp are skipped. The live file
    // never matches, since its stem is not followed by '-'.
    if (name.size() <= prefix.size() + ext.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
    // A failure here sets ec, which ends the loop; it is then reported like a listing error and
    // nothing is deleted.
    if (!it->is_regular_file(ec)) continue;
    std::string_view stamp(name);
    stamp = stamp.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    if (auto t = ParseBackupStamp(stamp)) backups.push_back({it->path(), *t});
  }
  if (ec) {
    std::fputs(fmt::format("zlog: can't list log folder {}: {}\n", lib::Utf8(dir), ec.message()).c_str(),
               stderr);
    return;
  }

  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });
  auto cutoff = now() - config_.maxAge;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    // A backup survives only when it is among the newest maxBackups and not older than maxAge.
    // With 2 kept and 72 hours, stamps 1, 5 and 80 hours old keep the first two. A 100-hour-old
    // file is deleted even at index 0.
    bool keep = static_cast<int>(i) < config_.maxBackups && backups[i].stamp >= cutoff;
    if (keep) continue;
    // remove returns false without an error when the file is already gone, and that case goes
    // unreported.
    if (!fs::remove(backups[i].path, ec) && ec) {
      std::fputs(fmt::format("zlog: can't remove old log file {}: {}\n", lib::Utf8(backups[i].path),
                             ec.message())
                     .c_str(),
                 stderr);
    }
  }
}

}  // namespace corvane::zlog
