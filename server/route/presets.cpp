/*
 * Validates presets sent by the browser, keeps them in a PresetStore and saves the store to a
 * file. CheckPreset turns a request body into a normalized object (name, kind, deviceCode,
 * savedAt, source, fields), which Put stores under its name. Put, Remove and Decode bump version_
 * under an exclusive lock. The saver built in the constructor reads the encoded presets together
 * with version_, and SaveDiskAsync passes it the version current at the call. NewPresetStore loads
 * the file at start, writes a fresh one if none exists, and sets a broken file aside or blocks
 * saves.
 */
#include "route/presets.h"

#include "lib/durable_file.h"
#include "lib/json_safe.h"
#include "lib/response.h"
#include "lib/tool.h"
#include "route/storage.h"
#include "zlog/zlog.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/serialize.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvane::route {
namespace json = boost::json;
namespace net = boost::asio;

namespace {

// CheckPreset's error text lists these same codes, so the two must be changed together.
constexpr std::int64_t kDeviceCodes[] = {2, 6, 135, 138, 139};

// Unicode characters of valid UTF-8 text.
std::size_t characters(std::string_view text) {
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx); for example "é" (C3 A9)
  // counts as 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Flags C0 controls and DEL, and the C1 controls, which UTF-8 writes as C2 80 to C2 9F.
bool hasControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

// Accepts int64, and uint64 up to INT64_MAX; doubles such as 3.0 are rejected, so numbers must be
// written as integers.
std::optional<std::int64_t> whole(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v.get_uint64());
  return std::nullopt;
}

std::optional<std::string> checkValue(const json::value& v, const std::string& where) {
  auto n = whole(v);
  if (!n || *n < 0 || *n > kPresetValueMax)
    return fmt::format("{} must be a whole number from 0 to {}", where, kPresetValueMax);
  return std::nullopt;
}

// Field and member names share the preset-name length limit, counted in characters rather than
// bytes; unlike preset names, they may hold "/" or begin with a blank.
std::optional<std::string> checkFieldName(std::string_view key, const std::string& where) {
  if (key.empty() || characters(key) > kPresetNameMax || hasControl(key))
    return fmt::format("{} must be 1 to {} characters without control characters", where, kPresetNameMax);
  return std::nullopt;
}

// A field is a number, a list of numbers or a map from names to numbers.
std::optional<std::string> checkField(std::string_view key, const json::value& v) {
  const std::string where = fmt::format("field \"{}\"", key);
  if (auto err = checkFieldName(key, "a field name")) return err;
  if (const auto* list = v.if_array()) {
    if (list->size() > kPresetListMax) return fmt::format("{} has more than {} values", where, kPresetListMax);
    // Elements are checked in order, and the first failure decides the error; a list or object
    // nested inside a list fails checkValue.
    for (const auto& e : *list)
      if (auto err = checkValue(e, where + "'s values")) return err;
    return std::nullopt;
  }
  if (const auto* map = v.if_object()) {
    if (map->size() > kPresetMapMax) return fmt::format("{} has more than {} members", where, kPresetMapMax);
    for (const auto& m : *map) {
      if (auto err = checkFieldName(m.key(), where + "'s member names")) return err;
      if (auto err = checkValue(m.value(), where + "'s members")) return err;
    }
    return std::nullopt;
  }
  // Anything else, including text, true/false and null, must be a single whole number in range.
  return checkValue(v, where);
}

// An absent key is written as empty text, so every stored source has identity, label and ip; a
// member that is present but null fails.
std::optional<std::string> optionalText(const json::object& in, std::string_view key, json::object& out) {
  const json::value* v = in.if_contains(key);
  if (!v) {
    out[key] = "";
    return std::nullopt;
  }
  if (!v->is_string() || characters(v->get_string()) > kPresetTextMax)
    return fmt::format("\"source.{}\" must be a text of at most {} characters", key, kPresetTextMax);
  out[key] = v->get_string();
  return std::nullopt;
}

// Builds a fresh source holding only identity, label, ip, screenId and an optional deviceId; any
// other input members are dropped.
std::variant<json::object, std::string> checkSource(const json::value* v) {
  if (!v || !v->is_object()) return std::string("\"source\" must be an object");
  const json::object& in = v->get_object();
  json::object out;
  for (auto key : {"identity", "label", "ip"})
    if (auto err = optionalText(in, key, out)) return *err;
  const json::value* screen = in.if_contains("screenId");
  auto n = screen ? whole(*screen) : std::nullopt;
  // (*n & (*n - 1)) == 0 holds only for powers of two: 8 & 7 = 0 passes, 6 & 5 = 4 fails. The *n <
  // 1 test comes first, so 0 never reaches it.
  if (!n || *n < 1 || *n > 128 || (*n & (*n - 1)) != 0)
    return std::string("\"source.screenId\" must be a screen number: 1, 2, 4, 8, 16, 32, 64 or 128");
  out["screenId"] = *n;
  if (const json::value* id = in.if_contains("deviceId")) {
    auto d = whole(*id);
    if (!d || *d < 0 || *d > 255) return std::string("\"source.deviceId\" must be a whole number from 0 to 255");
    out["deviceId"] = *d;
  }
  return out;
}

// Wall-clock milliseconds since the Unix epoch, stored as savedAt and used to order auto presets.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool isAuto(const json::object& preset) {
  const json::value* kind = preset.if_contains("kind");
  return kind && kind->is_string() && kind->get_string() == "auto";
}

// A missing or non-integer savedAt counts as 0, which makes such an auto preset the first to be
// dropped.
std::int64_t savedAtOf(const json::object& preset) {
  const json::value* v = preset.if_contains("savedAt");
  return v ? whole(*v).value_or(0) : 0;
}

void badRequest(http::Context& ctx, std::string text) {
  lib::Response{.Code = 400, .Message = std::move(text)}.JSON(ctx);
}

}  // namespace

bool KnownDeviceCode(std::int64_t code) {
  return std::find(std::begin(kDeviceCodes), std::end(kDeviceCodes), code) != std::end(kDeviceCodes);
}

// The checks run in order: valid UTF-8, then 1 to kPresetNameMax characters, no control
// characters, no slash or backslash, and no leading or trailing blank. The length check runs
// first, so front() and back() never see an empty name.
std::optional<std::string> CheckPresetName(std::string_view name) {
  if (lib::ValidUtf8(name) != name) return std::string("a preset name must be UTF-8 text");
  const std::size_t n = characters(name);
  if (n == 0 || n > kPresetNameMax) return fmt::format("a preset name must be 1 to {} characters", kPresetNameMax);
  if (hasControl(name)) return std::string("a preset name must not hold control characters");
  if (name.find_first_of("/\\") != std::string_view::npos) return std::string("a preset name must not hold \"/\" or \"\\\"");
  if (name.front() == ' ' || name.back() == ' ') return std::string("a preset name must not begin or end with a blank");
  return std::nullopt;
}

// savedAt comes from the caller: the current time for a PUT, the file's own value on load.
std::variant<json::object, std::string> CheckPreset(std::string_view name, const json::value& body,
                                                    std::int64_t savedAt) {
  if (auto err = CheckPresetName(name)) return *err;
  if (!body.is_object()) return std::string("a preset must be a JSON object");
  const json::object& in = body.get_object();

  std::string kind = "user";
  if (const json::value* k = in.if_contains("kind")) {
    if (!k->is_string() || (k->get_string() != "user" && k->get_string() != "auto"))
      return std::string("\"kind\" must be \"user\" or \"auto\"");
    kind = k->get_string();
  }
  const json::value* code = in.if_contains("deviceCode");
  // deviceCode must be present and an integer in the known list; for example 6 passes, while 7 or
  // "6" fails.
  auto c = code ? whole(*code) : std::nullopt;
  if (!c) return std::string("\"deviceCode\" must be a whole number");
  if (!KnownDeviceCode(*c))
    return fmt::format("unknown device code {}: presets are for the codes 2, 6, 135, 138 and 139", *c);

  auto source = checkSource(in.if_contains("source"));
  if (auto* err = std::get_if<std::string>(&source)) return *err;

  const json::value* fields = in.if_contains("fields");
  if (!fields || !fields->is_object()) return std::string("\"fields\" must be an object");
  const json::object& f = fields->get_object();
  if (f.empty()) return std::string("\"fields\" holds no field");
  if (f.size() > kPresetFieldsMax) return fmt::format("\"fields\" has more than {} members", kPresetFieldsMax);
  for (const auto& m : f)
    if (auto err = checkField(m.key(), m.value())) return *err;

  // The result is rebuilt from checked parts, so members of the body other than these six are not
  // stored.
  json::object out;
  out["name"] = name;
  out["kind"] = kind;
  out["deviceCode"] = *c;
  out["savedAt"] = savedAt;
  out["source"] = std::move(std::get<json::object>(source));
  out["fields"] = f;
  return out;
}

// The saver gets a callback that reads the encoded presets and version_ under one shared lock, so
// the text and its version always match.
PresetStore::PresetStore(std::string path)
    : path_(std::move(path)), saves_(path_, [this] {
        std::shared_lock lock(mutex_);
        return std::pair{encodeLocked(), version_};
      }) {}

// The caller holds mutex_ exclusively. This keeps the kAutoPresetsKept newest auto presets, and
// user presets are never counted. Pairs sort by savedAt and then by name, and the first size minus
// limit are erased: with 5 autos and a limit of 3, indices 0 and 1 go.
void PresetStore::dropOldAutoLocked() {
  std::vector<std::pair<std::int64_t, std::string>> autos;
  for (const auto& [name, preset] : presets_)
    if (isAuto(preset)) autos.emplace_back(savedAtOf(preset), name);
  if (autos.size() <= kAutoPresetsKept) return;
  std::sort(autos.begin(), autos.end());
  for (std::size_t i = 0; i + kAutoPresetsKept < autos.size(); ++i) presets_.erase(autos[i].second);
}

// Precondition: preset has a text "name", as CheckPreset builds it; otherwise at() or as_string()
// throws.
std::optional<std::string> PresetStore::Put(json::object preset) {
  const std::string name(preset.at("name").as_string());
  std::unique_lock lock(mutex_);
  // The user limit applies only to a new user name; replacing any existing name, or adding an auto
  // preset, is never refused.
  if (!isAuto(preset) && !presets_.contains(name)) {
    const auto users = std::count_if(presets_.begin(), presets_.end(), [](const auto& p) { return !isAuto(p.second); });
    if (static_cast<std::size_t>(users) >= kUserPresetsMax)
      return fmt::format("there are {} presets already, the most kept; delete one first", kUserPresetsMax);
  }
  presets_[name] = std::move(preset);
  // Trimming runs after the insert, so the preset just stored counts among the autos.
  dropOldAutoLocked();
  // The bump makes the next SaveDiskAsync ask for a state that includes this change.
  ++version_;
  return std::nullopt;
}

bool PresetStore::Remove(const std::string& name) {
  std::unique_lock lock(mutex_);
  // An unknown name changes nothing and leaves version_ as it is.
  if (!presets_.erase(name)) return false;
  ++version_;
  return true;
}

json::array PresetStore::List() const {
  std::shared_lock lock(mutex_);
  json::array out;
  for (const auto& entry : presets_) out.push_back(entry.second);
  return out;
}

// Loads a file's text into the store and merges it with the presets already held. Invalid entries
// are skipped, and only the first error is reported, numbered from 1.
std::optional<std::string> PresetStore::Decode(std::string_view text) {
  json::parse_options options;
  // Deeper nesting fails the parse with an error instead of being read.
  options.max_depth = 16;
  boost::system::error_code ec;
  json::value doc = json::parse(text, ec, {}, options);
  if (ec) return ec.message();
  // A file holding just null, or one with no "presets" member, loads as empty without an error.
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) return std::string("presets file is not a JSON object");
  const json::value* list = doc.get_object().if_contains("presets");
  if (!list || list->is_null()) return std::nullopt;
  if (!list->is_array()) return std::string("\"presets\" is not a JSON array");

  std::optional<std::string> firstError;
  std::unique_lock lock(mutex_);
  ++version_;
  for (std::size_t i = 0; i < list->get_array().size(); ++i) {
    const json::value& entry = list->get_array()[i];
    const json::value* name = entry.is_object() ? entry.get_object().if_contains("name") : nullptr;
    const json::value* savedAt = entry.is_object() ? entry.get_object().if_contains("savedAt") : nullptr;
    auto when = savedAt ? whole(*savedAt) : std::nullopt;
    std::variant<json::object, std::string> preset = std::string("no \"name\" text or no \"savedAt\" number");
    // The entry's own savedAt is kept rather than the load time, so auto presets keep their age.
    if (name && name->is_string() && when) preset = CheckPreset(name->get_string(), entry, *when);
    if (auto* err = std::get_if<std::string>(&preset)) {
      if (!firstError) firstError = fmt::format("preset {} of the file: {}", i + 1, *err);
      continue;
    }
    auto& p = std::get<json::object>(preset);
    // A later entry with the same name replaces an earlier one; the user and auto limits that Put
    // applies are not applied here.
    presets_[std::string(p.at("name").as_string())] = std::move(p);
  }
  return firstError;
}

// The caller holds mutex_, shared or exclusive. The file is one object, {"presets": [...]}, the
// form Decode reads.
std::string PresetStore::encodeLocked() const {
  json::object doc;
  json::array& list = doc["presets"].emplace_array();
  for (const auto& entry : presets_) list.push_back(entry.second);
  return json::serialize(doc);
}

std::string PresetStore::Encode() const {
  std::shared_lock lock(mutex_);
  return encodeLocked();
}


std::optional<std::string> PresetStore::SaveDisk() { return saves_.Save(); }

// The version is read first, under its own lock, so the saver is asked for a state that includes
// any change the caller has just made.
net::awaitable<std::optional<std::string>> PresetStore::SaveDiskAsync() {
  std::uint64_t wanted = 0;
  {
    std::shared_lock lock(mutex_);
    wanted = version_;
  }
  co_return co_await saves_.SaveAsync(wanted);
}

void PresetStore::BlockSaves(std::string why) { saves_.Block(std::move(why)); }

// A missing file is created at once from the empty store, and the error from that save is ignored.
std::shared_ptr<PresetStore> NewPresetStore(const std::string& path) {
  auto store = std::make_shared<PresetStore>(path);
  if (!lib::Exists(path)) {
    store->SaveDisk();
    return store;
  }
  std::string content;
  // A read failure and a decode failure are handled alike; when both occur, Decode's error
  // replaces the read error.
  std::optional<std::string> broken = lib::ReadWholeFile(path, content);
  if (auto err = store->Decode(content)) broken = err;
  if (broken) {
    const KeptAside kept = KeepBrokenFileAside(path);
    if (kept.error) {
      zlog::Logger.Error("presets file does not load and cannot be kept aside; presets will not be saved",
                         {zlog::Str("call", "KeepAside"), zlog::Str("file", path), zlog::Str("keptAs", kept.name),
                          zlog::Str("error", *kept.error)});
      // If the broken file cannot be moved aside, saves are blocked so that the file stays as it
      // is.
      store->BlockSaves("presets file " + path + " does not load and cannot be kept aside: " + *kept.error);
    } else {
      zlog::Logger.Error("presets file does not load; kept aside",
                         {zlog::Str("call", "KeepAside"), zlog::Str("file", path), zlog::Str("keptAs", kept.name),
                          zlog::Str("error", *broken)});
    }
  }
  zlog::Logger.Info("Load file", {zlog::Str("configFile", path)});
  return store;
}

http::Handler getPresetsHandler(std::shared_ptr<PresetStore> store) {
  return [store](http::Context& ctx) -> net::awaitable<void> {
    lib::Response{.Data = json::value(store->List()), .Message = std::string("OK")}.JSON(ctx);
    co_return;
  };
}

// The checks run in order: name decoding, name rules, body size, JSON parse, preset rules, then
// the store's limit. Each failure answers 400.
http::ParamHandler putPresetHandler(std::shared_ptr<PresetStore> store) {
  return [store](http::Context& ctx, std::string rawName) -> net::awaitable<void> {
    auto name = http::UrlDecode(rawName, false);
    if (!name) co_return badRequest(ctx, "a preset name must be percent-encoded UTF-8 text");
    if (auto err = CheckPresetName(*name)) co_return badRequest(ctx, *err);
    const std::string& body = ctx.req.body();
    if (body.size() > kPresetBodyMax)
      co_return badRequest(ctx, fmt::format("a preset must be at most {} bytes, this one has {}", kPresetBodyMax,
                                            body.size()));
    json::parse_options options;
    options.max_depth = 8;
    boost::system::error_code ec;
    json::value doc = json::parse(body, ec, {}, options);
    if (ec) co_return badRequest(ctx, "the preset is not JSON: " + ec.message());
    auto preset = CheckPreset(*name, doc, nowMs());
    if (auto* err = std::get_if<std::string>(&preset)) co_return badRequest(ctx, *err);
    // A copy is kept for the reply because the object itself is moved into the store.
    json::object stored = std::get<json::object>(preset);
    if (auto err = store->Put(std::get<json::object>(std::move(preset)))) co_return badRequest(ctx, *err);
    // The answer waits for the disk, the I/O thread does not. A failed save
    // is logged; the store keeps the preset.
    (void)co_await store->SaveDiskAsync();
    lib::Response{.Data = json::value(std::move(stored)), .Message = std::string("OK")}.JSON(ctx);
  };
}

http::ParamHandler deletePresetHandler(std::shared_ptr<PresetStore> store) {
  return [store](http::Context& ctx, std::string rawName) -> net::awaitable<void> {
    auto name = http::UrlDecode(rawName, false);
    if (!name) co_return badRequest(ctx, "a preset name must be percent-encoded UTF-8 text");
    // An unknown name answers 404. The decoded name has passed no name checks, so it goes through
    // lib::ValidUtf8 before being echoed.
    if (!store->Remove(*name)) {
      lib::Response{.Code = 404, .Message = "no preset named \"" + lib::ValidUtf8(*name) + "\""}.JSON(ctx);
      co_return;
    }
    (void)co_await store->SaveDiskAsync();
    lib::Response{.Message = std::string("OK")}.JSON(ctx);
  };
}

}  // namespace corvane::route
