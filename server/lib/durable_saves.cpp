/*
 * Runs every save of one document behind saveMutex_: each takes the owner's snapshot, writes it
 * through ReplaceFileDurably and records the version written, while Block makes each later write
 * fail with its reason. SaveAsync runs the same path on a strand of the blocking pool, so
 * asynchronous saves queue in order, and one whose wanted version is already on disk returns
 * without writing.
 */
#include "lib/durable_saves.h"

#include "lib/blocking.h"
#include "lib/durable_file.h"
#include "lib/utf8_path.h"
#include "zlog/zlog.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane::lib {
namespace net = boost::asio;

DurableSaves::DurableSaves(std::string path, Snapshot snapshot)
    : path_(std::move(path)), snapshot_(std::move(snapshot)), strand_(net::make_strand(BlockingCalls().get_executor())) {}

std::optional<std::string> DurableSaves::saveUpTo(std::optional<std::uint64_t> wanted) {
  std::lock_guard saving(saveMutex_);
  // Save passes no version and always writes; with savedVersion_ 7, SaveAsync(5) returns at once.
  // A block skips this shortcut so that its error is returned.
  if (!blocked_ && wanted && savedOnce_ && savedVersion_ >= *wanted) return std::nullopt;
  // The snapshot is taken under saveMutex_, so a later save never writes an older document.
  auto [content, version] = snapshot_();
  return writeLocked(content, version);
}

std::optional<std::string> DurableSaves::writeLocked(std::string_view content, std::uint64_t version) {
  if (blocked_) {
    zlog::Logger.Error(*blocked_, {zlog::Str("call", "WriteFile")});
    return blocked_;
  }
  if (auto err = ReplaceFileDurably(PathFromUtf8(path_), content)) {
    zlog::Logger.Error(*err, {zlog::Str("call", "WriteFile")});
    return err;
  }
  // Recorded only after a successful replace.
  savedVersion_ = version;
  savedOnce_ = true;
  ++replacements_;
  return std::nullopt;
}

std::optional<std::string> DurableSaves::Save() { return saveUpTo(std::nullopt); }

net::awaitable<std::optional<std::string>> DurableSaves::SaveAsync(std::uint64_t wanted) {
  co_return co_await RunBlocking(strand_, [this, wanted] { return saveUpTo(wanted); });
}

std::optional<std::string> DurableSaves::SaveContent(std::string_view content, std::uint64_t version) {
  std::lock_guard saving(saveMutex_);
  return writeLocked(content, version);
}

void DurableSaves::Block(std::string why) {
  std::lock_guard saving(saveMutex_);
  blocked_ = std::move(why);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& content) {
  std::optional<std::string> failed;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) {
    failed = "open " + path + ": " + std::strerror(errno);
  } else {
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) failed = "read " + path + ": " + std::strerror(errno);
    // On a read error the caller still gets whatever was read.
    content = buf.str();
  }
  if (failed) zlog::Logger.Error(*failed, {zlog::Str("call", "ReadFile")});
  return failed;
}

}  // namespace corvane::lib
