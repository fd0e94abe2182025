// The preset store: named settings records of one screen, kept in
// presets.json next to the labels, for the browser to apply to other screens
// and monitors. "user" presets are the operator's own; "auto" ones are the
// records the browser keeps of a screen just before it writes over it, so
// that a write can be taken back. The auto presets of one paste, screen copy
// or preset apply share an "operation" text; those of the newest
// kAutoPresetsKept operations stay.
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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::store {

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
// characters of valid UTF-8, no control or bidirectional control characters,
// no "/" or "\", no Unicode blank at either end, and not "." or ".." (which
// a browser cannot put in a path).
std::optional<std::string> CheckPresetName(std::string_view name);

// Why a change of the store was not made; nothing of it is in memory or on
// disk.
struct PresetRefusal {
  int status;  // 400 (too many), 404 (no such preset), 409, 412 or 500 (not saved)
  std::string message;
  // The preset in the way of a 409 or 412, for the browser to name.
  std::optional<boost::json::object> existing;
};

// A preset as stored: {"name", "kind", "deviceCode", "savedAt", "source",
// "fields"} in that order, and "operation" for an auto one that has it. `savedAt` is milliseconds since 1970 (UTC).
// Returns the preset or why the body is none (a text for the 400 reply).
std::variant<boost::json::object, std::string> CheckPreset(std::string_view name, const boost::json::value& body,
                                                           std::int64_t savedAt);

class PresetStore {
 public:
  explicit PresetStore(std::string path);

  // Adds or replaces the preset of its name, in memory only. A user preset
  // beyond kUserPresetsMax is refused (the error text), and so is an auto
  // preset in the place of a user one; an auto preset of an operation beyond
  // kAutoPresetsKept drops the auto presets of the oldest operations.
  std::optional<std::string> Put(boost::json::object preset);
  // Whether a preset of that name was there; in memory only.
  bool Remove(const std::string& name);

  // Put and Remove that take effect only once the file holds them: the file
  // is replaced with the store as it would be, then the store becomes so.
  // `createOnly` refuses a name that is taken (412). Changes take effect in
  // the order asked, on the pool of blocking calls. The changes asked while
  // the file is being replaced go to disk together, in one replacement, once
  // it is done: a paste onto a hundred monitors keeps a hundred screens for
  // undo at once, and a whole-file rewrite with its flushes for each would
  // hold every monitor's writes back behind the disk.
  boost::asio::awaitable<std::optional<PresetRefusal>> Store(boost::json::object preset, bool createOnly);
  boost::asio::awaitable<std::optional<PresetRefusal>> Delete(std::string name);
  // Every preset, ordered by name.
  boost::json::array List() const;

  // Fills the store from a presets.json document; gives why the file is not
  // taken whole: a decoding error, or what was left out (entries that are no
  // preset, a second preset of a name, user presets beyond kUserPresetsMax
  // in file order, the auto presets of the operations beyond
  // kAutoPresetsKept), whose
  // valid neighbours are still taken.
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
  // How many times the file has been replaced since the store was made.
  std::uint64_t FileReplacements() const { return saves_.Replacements(); }

 private:
  // A change as planned: the names to remove, then the preset to add.
  struct Change {
    std::vector<std::string> drop;
    std::optional<boost::json::object> put;
  };
  using Plan = std::variant<Change, PresetRefusal>;

  using Presets = std::map<std::string, boost::json::object>;
  // A change asked of Store or Delete, waiting for its turn; `refused` is
  // set once its turn has come and it did not take effect.
  struct Asked {
    std::optional<boost::json::object> put;  // else remove `name`
    std::string name;
    bool createOnly = false;
    std::optional<PresetRefusal> refused;
  };

  static Plan planPut(const Presets& presets, boost::json::object preset, bool createOnly);
  static Plan planRemove(const Presets& presets, const std::string& name);
  static void apply(Presets& presets, Change change);
  // The file form of `presets`.
  static std::string encode(const Presets& presets);
  // Takes every change asked so far (this caller's among them, unless an
  // earlier call took it), plans each on the store as the ones before it
  // leave it, saves the outcome once, then makes the store so.
  void commitAsked();
  // Queues `asked` and returns once its turn has come and gone.
  boost::asio::awaitable<void> change(Asked& asked);

  std::string path_;
  mutable std::shared_mutex mutex_;  // guards presets_ and version_
  Presets presets_;
  std::uint64_t version_ = 0;
  // Held through each commit from its plan to what the store becomes, so
  // that no other change comes between what was saved and the store.
  std::mutex changeMutex_;
  std::mutex askedMutex_;  // guards asked_
  // Changes asked and not yet taken, in the order asked; each lives in the
  // frame of the call that waits for it.
  std::vector<Asked*> asked_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> changes_;

  lib::DurableSaves saves_;  // after the map: it encodes the map
};

// Loads the store from `path`, or saves an empty one there when the file does
// not exist. A file that does not load whole is kept aside under
// BrokenFileName with an ERROR line naming both files and what was left out,
// and replaced at once by what did load, so that the next start finds a good
// file and keeps nothing aside again; when keeping it aside fails the store
// refuses to save, so the file is never replaced.
std::shared_ptr<PresetStore> NewPresetStore(const std::string& path);

// GET /presets: {"data":[...every preset...],"message":"OK"}.
http::Handler getPresetsHandler(std::shared_ptr<PresetStore> store);
// PUT /presets/{name}: the body is the preset (kind, deviceCode, source,
// fields); the reply's data is the preset as stored, answered once it is on
// disk. 400 for a bad name, body, device code or size; with the header
// "If-None-Match: *" 412 when the name is taken; 409 for an auto preset in
// the place of a user one (both with the preset in the way as data); 500 with
// the error's text when the file could not be replaced.
http::ParamHandler putPresetHandler(std::shared_ptr<PresetStore> store);
// DELETE /presets/{name}: 404 when there is none of that name; answered once
// the file no longer holds it, 500 with the error's text when it could not
// be replaced.
http::ParamHandler deletePresetHandler(std::shared_ptr<PresetStore> store);

}  // namespace corvane::store
