// The preset store: named settings records of one screen, kept in
// presets.json next to the labels, for the browser to apply to other screens
// and monitors. "user" presets are the operator's own; "auto" ones are the
// records the browser keeps of a screen just before it writes over it, so
// that a write can be taken back; only the newest kAutoPresetsKept of those
// stay.
#pragma once

#include "http/context.h"
#include "http/router.h"
#include "lib/durable_saves.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::route {

// Bounds of what a preset may be. A name counts Unicode characters.
inline constexpr std::size_t kPresetNameMax = 64;
inline constexpr std::size_t kPresetBodyMax = 16 * 1024;  // bytes of one PUT body
inline constexpr std::size_t kPresetFieldsMax = 200;      // members of "fields"
inline constexpr std::size_t kPresetListMax = 64;         // elements of a list field
inline constexpr std::size_t kPresetMapMax = 16;          // members of a map field
inline constexpr std::size_t kPresetTextMax = 200;        // characters of a source text
inline constexpr std::int64_t kPresetValueMax = 65535;    // a field's numbers: 0 to this
inline constexpr std::size_t kUserPresetsMax = 500;
inline constexpr std::size_t kAutoPresetsKept = 50;

// The device codes a preset may be for.
bool KnownDeviceCode(std::int64_t code);

// Why a name is no preset name, or nothing when it is one: 1 to kPresetNameMax
// characters of valid UTF-8, no control characters, no "/" or "\", no blank
// at either end.
std::optional<std::string> CheckPresetName(std::string_view name);

// A preset as stored: {"name", "kind", "deviceCode", "savedAt", "source",
// "fields"} in that order. `savedAt` is milliseconds since 1970 (UTC).
// Returns the preset or why the body is none (a text for the 400 reply).
std::variant<boost::json::object, std::string> CheckPreset(std::string_view name, const boost::json::value& body,
                                                           std::int64_t savedAt);

class PresetStore {
 public:
  explicit PresetStore(std::string path);

  // Adds or replaces the preset of its name. A user preset beyond
  // kUserPresetsMax is refused (the error text); an auto preset beyond
  // kAutoPresetsKept drops the oldest auto ones.
  std::optional<std::string> Put(boost::json::object preset);
  // Whether a preset of that name was there.
  bool Remove(const std::string& name);
  // Every preset, ordered by name.
  boost::json::array List() const;

  // Fills the store from a presets.json document; gives the error that makes
  // the file broken (a decoding error, or the first entry that is no preset,
  // whose valid neighbours are still taken).
  std::optional<std::string> Decode(std::string_view text);
  // The file form: {"presets":[...]} ordered by name.
  std::string Encode() const;

  // Writes the whole store to the file, replacing it in one step; the error
  // text on failure (already logged). Blocks for the file's flushes.
  std::optional<std::string> SaveDisk();
  // SaveDisk on the pool of blocking calls; saves keep their order, and one
  // that finds its change already on disk writes nothing.
  boost::asio::awaitable<std::optional<std::string>> SaveDiskAsync();
  // Refuses every later save with `why`: the file must not be replaced.
  void BlockSaves(std::string why);

  const std::string& Path() const { return path_; }

 private:
  std::string encodeLocked() const;
  void dropOldAutoLocked();

  std::string path_;
  mutable std::shared_mutex mutex_;  // guards presets_ and version_
  std::map<std::string, boost::json::object> presets_;
  std::uint64_t version_ = 0;

  lib::DurableSaves saves_;  // after the map: it encodes the map
};

// Loads the store from `path`, or saves an empty one there when the file does
// not exist. A file that does not load is kept aside under BrokenFileName
// with an ERROR line naming both files; when that fails the store refuses to
// save, so the file is never replaced.
std::shared_ptr<PresetStore> NewPresetStore(const std::string& path);

// GET /presets: {"data":[...every preset...],"message":"OK"}.
http::Handler getPresetsHandler(std::shared_ptr<PresetStore> store);
// PUT /presets/{name}: the body is the preset (kind, deviceCode, source,
// fields); the reply's data is the preset as stored. 400 for a bad name, body,
// device code or size.
http::ParamHandler putPresetHandler(std::shared_ptr<PresetStore> store);
// DELETE /presets/{name}: 404 when there is none of that name.
http::ParamHandler deletePresetHandler(std::shared_ptr<PresetStore> store);

}  // namespace corvane::route
