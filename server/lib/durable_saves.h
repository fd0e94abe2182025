// The saves of one document file (the labels, the presets): each writes the
// whole document through ReplaceFileDurably, one at a time, off the I/O
// thread when asked.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::lib {

class DurableSaves {
 public:
  // The document as it is now, and its version (a count of its changes).
  // Called under no lock of ours; takes the owner's own.
  using Snapshot = std::function<std::pair<std::string, std::uint64_t>()>;

  // `path` is UTF-8.
  DurableSaves(std::string path, Snapshot snapshot);

  // Writes the document as it is now. Blocks for the file's flushes. The
  // error text on failure, already logged.
  std::optional<std::string> Save();
  // Save on the pool of blocking calls, resuming on the caller's executor
  // once version `wanted` (or a later one) is on disk. Saves run one at a
  // time in the order asked; one that finds its version already written by a
  // later save writes nothing.
  boost::asio::awaitable<std::optional<std::string>> SaveAsync(std::uint64_t wanted);
  // Refuses every later save with `why`: the file must not be replaced.
  void Block(std::string why);
  // Writes `content` as the document of version `version`, for an owner that
  // takes a change into memory only once it is on disk. Blocks for the
  // file's flushes; the error text on failure (already logged), also when
  // saves are blocked.
  std::optional<std::string> SaveContent(std::string_view content, std::uint64_t version);

  const std::string& Path() const { return path_; }
  // How many times the file has been replaced so far.
  std::uint64_t Replacements() const { return replacements_.load(); }

 private:
  // Saves unless `wanted` is given and a version at least that new is on disk.
  std::optional<std::string> saveUpTo(std::optional<std::uint64_t> wanted);
  // Writes under saveMutex_, honouring a block.
  std::optional<std::string> writeLocked(std::string_view content, std::uint64_t version);

  std::string path_;
  Snapshot snapshot_;
  // Held through a whole save, so that saves never overlap and each writes a
  // document at least as new as the one before; the owner's lock is held only
  // while the snapshot is taken, so readers never wait for the disk.
  std::mutex saveMutex_;
  std::uint64_t savedVersion_ = 0;  // the newest version on disk
  bool savedOnce_ = false;
  std::optional<std::string> blocked_;
  std::atomic<std::uint64_t> replacements_ = 0;
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
};

// The whole file at `path` (UTF-8), or the error text (logged).
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& content);

}  // namespace corvane::lib
