// The label store: names the operator gives to devices, kept in labels.json.
#pragma once

#include "http/context.h"
#include "lib/durable_saves.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

namespace corvane::store {

// The bounds of what POST /labels stores: each save writes the whole map, so
// its size bounds the cost of every later one.
inline constexpr std::size_t kLabelTextLimit = 256;  // characters of a key, and of a value
inline constexpr std::size_t kLabelCountLimit = 4000;

class StorageST {
 public:
  explicit StorageST(std::string path);

  // Writes the whole map to the file. The file is replaced in one step, so it
  // always holds either the previous or the new complete map. Returns the
  // error text on failure (already logged). Blocks for the file's flushes.
  std::optional<std::string> SaveDisk();
  // SaveDisk on the pool of blocking calls, resuming on the caller's
  // executor once the map as it is now (or a later one) is on disk. Saves run
  // one at a time in the order asked; one that finds its change already
  // written by a later save writes nothing.
  boost::asio::awaitable<std::optional<std::string>> SaveDiskAsync();
  // Sets one entry (adding or replacing).
  void Update(const std::string& key, const std::string& value);
  // Update within the bounds: a key or value over kLabelTextLimit characters
  // (UTF-8), or a new key when kLabelCountLimit are kept, changes nothing and
  // gives the reason.
  std::optional<std::string> Set(const std::string& key, const std::string& value);
  std::map<std::string, std::string> Labels() const;

  // Fills the map from a labels.json document; returns the decoding error.
  std::optional<std::string> Decode(std::string_view text);
  // The file form: {"labels":{...}} with keys in byte order, or {}.
  std::string Encode() const;
  // Refuses every later save with `why`: the file must not be replaced.
  void BlockSaves(std::string why);

  const std::string& Path() const { return path_; }

 private:
  std::string encodeLocked() const;

  std::string path_;
  mutable std::shared_mutex mutex;  // guards labels_ and version_
  std::map<std::string, std::string> labels_;
  std::uint64_t version_ = 0;  // counts the changes to labels_

  lib::DurableSaves saves_;  // after the map: it encodes the map
};

// The name a broken labels file is kept under: `path` + ".broken-" + the local
// time as YYYYMMDD-HHMMSS.
std::string BrokenFileName(const std::string& path, std::time_t when);

// Keeps the file at `path` (one that does not load) under a free
// BrokenFileName next to it, see lib::KeepFileAside. `name` is the name tried
// last; `error` is set when the file could not be kept.
struct KeptAside {
  std::string name;
  std::optional<std::string> error;
};
KeptAside KeepBrokenFileAside(const std::string& path);

// Loads the store from `path`, or saves an empty one there when the file does
// not exist. Start-up goes on in every case. A file that does not load (a
// hand edit with a typo, a disk fault) is first kept aside next to it under
// BrokenFileName, with an ERROR line naming both paths; when that fails, the
// store refuses to save, so the file is never replaced.
std::shared_ptr<StorageST> NewStorageCore(const std::string& path);

http::Handler getLabelHandler(std::shared_ptr<StorageST> store);
http::Handler updateLabelHandler(std::shared_ptr<StorageST> store);

}  // namespace corvane::store
