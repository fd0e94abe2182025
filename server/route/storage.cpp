/*
 * Keeps the operator's device labels in a map guarded by a shared mutex and writes them to
 * labels.json through the `saves_` helper, which pulls the encoded map and its version from the
 * callback given in the constructor. Set and Update change the map and raise `version_`.
 * SaveDiskAsync records the version it wants and hands it to the helper. Loading reads the file
 * and decodes it leniently; a file that does not load is moved aside under a timestamped name, and
 * saves are blocked when that move fails. The HTTP handlers list the labels, or set one and answer
 * only after it is saved.
 */
#include "route/storage.h"

#include "lib/durable_file.h"
#include "lib/json_safe.h"
#include "lib/response.h"
#include "lib/tool.h"
#include "lib/utf8_path.h"
#include "zlog/zlog.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <fmt/chrono.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string_view>

namespace corvane::route {
namespace json = boost::json;
namespace net = boost::asio;

namespace {

// Folds only ASCII letters, so a hand-edited "Labels" or "LABELS" key still counts. The cast to
// unsigned char keeps bytes above 127 valid for tolower.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Characters of a UTF-8 text: every byte but the continuation bytes.
std::size_t labelCharacters(std::string_view text) {
  // Counts bytes whose top two bits are not 10. For example "é" (C3 A9) counts 1 and "ab" counts
  // 2.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A file that does not load stays next to itself under KeepBrokenFileAside's
// name; when it cannot, the store refuses to save so the file is never
// replaced.
void keepAside(StorageST& store, const std::string& path, const std::string& why) {
  // `kept.name` is the name that was tried even when the move fails, so both names can be logged.
  const KeptAside kept = KeepBrokenFileAside(path);
  if (kept.error) {
    const std::string& err = *kept.error;
    zlog::Logger.Error("labels file does not load and cannot be kept aside; labels will not be saved",
                       {zlog::Str("call", "KeepAside"), zlog::Str("file", path), zlog::Str("keptAs", kept.name),
                        zlog::Str("error", err)});
    // From here on every save is refused, the first save included, so the unreadable file stays in
    // place.
    store.BlockSaves("labels file " + path + " does not load and cannot be kept aside: " + err);
    return;
  }
  zlog::Logger.Error("labels file does not load; kept aside",
                     {zlog::Str("call", "KeepAside"), zlog::Str("file", path), zlog::Str("keptAs", kept.name),
                      zlog::Str("error", why)});
}

}  // namespace

// The caller holds `mutex`. An empty map gives "{}" rather than {"labels":{}}, and Decode reads
// both back as empty. Keys come out in std::map byte order.
std::string StorageST::encodeLocked() const {
  if (labels_.empty()) return "{}";
  std::string out = "{\"labels\":{";
  bool first = true;
  for (const auto& [key, value] : labels_) {
    if (!first) out += ',';
    first = false;
    lib::AppendSafeJsonString(out, key);
    out += ':';
    lib::AppendSafeJsonString(out, value);
  }
  out += "}}";
  return out;
}

std::string StorageST::Encode() const {
  std::shared_lock lock(mutex);
  return encodeLocked();
}

std::optional<std::string> StorageST::Decode(std::string_view text) {
  json::parse_options options;
  options.allow_invalid_utf8 = true;  // a hand-edited file keeps its other labels
  options.max_depth = 64;
  boost::system::error_code ec;
  json::value doc = json::parse(text, ec, {}, options);
  if (ec) return ec.message();
  // A file holding only null counts as empty, not broken.
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) return std::string("labels file is not a JSON object");

  std::unique_lock lock(mutex);
  // The version rises even when no entry is taken, so the next save is asked for a new version.
  ++version_;
  for (const auto& member : doc.get_object()) {
    // Every member that matches "labels" case-insensitively is merged, and a later one overwrites
    // equal keys.
    if (!equalsIgnoreCase(member.key(), "labels")) continue;
    if (member.value().is_null()) continue;
    // Entries already merged from an earlier "labels" member stay in the map.
    if (!member.value().is_object()) return std::string("\"labels\" is not a JSON object");
    for (const auto& entry : member.value().get_object()) {
      // A value of another kind is skipped; the other entries still count.
      if (!entry.value().is_string()) continue;
      // Entries are merged into what the map already holds, not swapped in for it.
      labels_[lib::ValidUtf8(entry.key())] = lib::ValidUtf8(entry.value().get_string());
    }
  }
  return std::nullopt;
}

// The callback reads under a shared lock and pairs the text with the version it matches. `saves_`
// is built from `path_`, so it must come after it.
StorageST::StorageST(std::string path)
    : path_(std::move(path)), saves_(path_, [this] {
        std::shared_lock lock(mutex);
        return std::pair{encodeLocked(), version_};
      }) {}


// Blocks the calling thread for the file's flushes.
std::optional<std::string> StorageST::SaveDisk() { return saves_.Save(); }

net::awaitable<std::optional<std::string>> StorageST::SaveDiskAsync() {
  // Taken before the await, so the requested save covers every change made up to this call.
  std::uint64_t wanted = 0;
  {
    std::shared_lock lock(mutex);
    wanted = version_;
  }
  co_return co_await saves_.SaveAsync(wanted);
}

void StorageST::BlockSaves(std::string why) { saves_.Block(std::move(why)); }

// Skips the length and count limits that Set applies.
void StorageST::Update(const std::string& key, const std::string& value) {
  std::unique_lock lock(mutex);
  labels_[key] = value;
  ++version_;
}

std::optional<std::string> StorageST::Set(const std::string& key, const std::string& value) {
  // The limits are checked before the lock is taken and count characters, not bytes.
  if (labelCharacters(key) > kLabelTextLimit)
    return fmt::format("label key is longer than {} characters", kLabelTextLimit);
  if (labelCharacters(value) > kLabelTextLimit)
    return fmt::format("label is longer than {} characters", kLabelTextLimit);
  std::unique_lock lock(mutex);
  // At the limit an existing key may still be replaced, but a new key is refused.
  if (labels_.size() >= kLabelCountLimit && !labels_.contains(key))
    return fmt::format("at most {} labels are kept", kLabelCountLimit);
  labels_[key] = value;
  ++version_;
  return std::nullopt;
}

// Returns a copy, so callers can iterate without holding the lock.
std::map<std::string, std::string> StorageST::Labels() const {
  std::shared_lock lock(mutex);
  return labels_;
}

std::string BrokenFileName(const std::string& path, std::time_t when) {
  // The suffix is ".broken-" followed by the local time as YYYYMMDD-HHMMSS.
  return path + ".broken-" + fmt::format("{:%Y%m%d-%H%M%S}", fmt::localtime(when));
}

KeptAside KeepBrokenFileAside(const std::string& path) {
  // Tries the base name, then "-2" up to "-100". If that last name also exists, the loop stops and
  // KeepFileAside reports the failure.
  const std::string base = BrokenFileName(path, std::time(nullptr));
  std::string aside = base;
  // Exists also answers yes for a name it cannot look at (one too long, a
  // folder it may not read): a bounded number of tries, then the link fails.
  for (int n = 2; n <= 100 && lib::Exists(aside); ++n) aside = base + "-" + std::to_string(n);
  return KeptAside{.name = aside, .error = lib::KeepFileAside(lib::PathFromUtf8(path), lib::PathFromUtf8(aside))};
}

std::shared_ptr<StorageST> NewStorageCore(const std::string& path) {
  auto store = std::make_shared<StorageST>(path);
  // SaveDisk logs its own error, so start-up goes on either way.
  if (!lib::Exists(path)) {
    store->SaveDisk();
    return store;
  }
  std::string content;
  // A read error and a decode error both mark the file broken. Decode still runs on whatever was
  // read, and its error replaces the read error.
  std::optional<std::string> broken = lib::ReadWholeFile(path, content);
  if (auto err = store->Decode(content)) {
    zlog::Logger.Error(*err, {zlog::Str("call", "Unmarshal")});
    broken = err;
  }
  if (broken) keepAside(*store, path, *broken);
  zlog::Logger.Info("Load file", {zlog::Str("configFile", path)});
  return store;
}

http::Handler getLabelHandler(std::shared_ptr<StorageST> store) {
  return [store](http::Context& ctx) -> net::awaitable<void> {
    json::object data;
    // Keys and values go through ValidUtf8 again, because Update stores what it is given.
    for (const auto& [key, value] : store->Labels()) data[lib::ValidUtf8(key)] = lib::ValidUtf8(value);
    lib::Response{.Data = json::value(std::move(data)), .Message = std::string("OK")}.JSON(ctx);
    co_return;
  };
}

http::Handler updateLabelHandler(std::shared_ptr<StorageST> store) {
  return [store](http::Context& ctx) -> net::awaitable<void> {
    // Key and value come from query parameters, not the body.
    if (auto refused = store->Set(lib::ValidUtf8(ctx.QueryParam("key")), lib::ValidUtf8(ctx.QueryParam("value")))) {
      lib::Response{.Code = 400, .Message = *refused}.JSON(ctx);
      co_return;
    }
    // The answer waits for the disk, the I/O thread does not. "OK" means the
    // label is on disk; a failed save (logged) answers 500 with its error,
    // and the map keeps the change for the next save to write.
    if (auto failed = co_await store->SaveDiskAsync()) {
      lib::Response{.Message = lib::Error{*failed}}.JSON(ctx);
      co_return;
    }
    lib::Response{.Message = std::string("OK")}.JSON(ctx);
  };
}

}  // namespace corvane::route
