// A size-rotating log file writer.
//
// The file is opened at the first write. A write that would take the file past
// the size limit first moves the file aside to a rotated name carrying the UTC
// time (Corvane.log -> Corvane-2025-08-22T08-52-33.123.log) and goes, whole,
// into a fresh file. After every opening and rotation a background thread
// deletes rotated files beyond the newest few and those past the age limit.
#pragma once

#include "zlog/log_file.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::zlog {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct RotateConfig {
  std::string filename;                     // the live file; its folder is made when missing
  std::int64_t maxSize = 2 * 1024 * 1024;   // bytes, checked before each write
  int maxBackups = 2;                       // rotated files kept
  std::chrono::hours maxAge{72};            // rotated files older than this are deleted
  Clock now;                                // empty: the system clock
};

class RotateWriter {
 public:
  explicit RotateWriter(RotateConfig config);
  // Closes the file and lets a pending retention pass finish.
  ~RotateWriter();
  RotateWriter(const RotateWriter&) = delete;
  RotateWriter& operator=(const RotateWriter&) = delete;

  // Writes data as one piece, rotating first when needed. Returns the error
  // text when the data was not (or only partly) written; the next write starts
  // over with opening the file if it is not open.
  std::optional<std::string> Write(std::string_view data);

  // Waits until the retention passes asked for so far have run (for tests).
  void WaitRetention();

 private:
  std::optional<std::string> openExistingOrNew(std::int64_t writeLen);
  std::optional<std::string> openNew();
  std::optional<std::string> rotate();
  void closeFile();
  void requestRetention();
  void retentionLoop();
  void removeOldBackups();
  std::chrono::system_clock::time_point now() const;

  const RotateConfig config_;

  // Guards the file, its size and the check-rotate-write sequence.
  std::mutex mu_;
  LogFile file_;
  std::int64_t size_ = 0;

  // Retention thread and its hand-over; never held while the file lock waits.
  std::mutex retMu_;
  std::condition_variable retCv_;
  std::uint64_t retRequested_ = 0;
  std::uint64_t retDone_ = 0;
  bool stopping_ = false;
  std::thread retThread_;
};

// The rotated name of filename for time t: base-YYYY-MM-DDTHH-MM-SS.mmm.ext, UTC.
std::string BackupName(const std::string& filename, std::chrono::system_clock::time_point t);

// The time a rotated name's stamp stands for, if stamp has exactly that form.
std::optional<std::chrono::system_clock::time_point> ParseBackupStamp(std::string_view stamp);

}  // namespace corvane::zlog
