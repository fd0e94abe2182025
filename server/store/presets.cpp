/*
 * Checks, keeps, serves and saves the named presets. CheckPreset turns a request body or a file
 * entry into a rebuilt preset object or an error text. PresetStore holds the presets by name under
 * a shared mutex, bounds user presets by count and automatic ones by operation, and loads a file
 * through Decode. HTTP puts and deletes queue an Asked record. commitAsked runs on a strand of the
 * blocking pool: it plans the whole queued batch on a copy, writes the copy to disk, and only then
 * swaps it in, so readers never see unsaved changes.
 */
#include "store/presets.h"

#include "lib/blocking.h"
#include "lib/durable_file.h"
#include "lib/json_safe.h"
#include "lib/response.h"
#include "lib/tool.h"
#include "lib/utf8_length.h"
#include "store/storage.h"
#include "zlog/zlog.h"

#include <boost/beast/http/field.hpp>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/serialize.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvane::store {
namespace json = boost::json;
namespace net = boost::asio;

namespace {

// The only device codes a preset may carry; CheckPreset's error text lists them literally and must
// change with this array.
constexpr std::int64_t kDeviceCodes[] = {2, 6, 135, 138, 139};

// The code points of valid UTF-8 text.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
    // four. Example: "é" is C3 A9, giving n 2, c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    // The i + k bound stops at the end of the text, so a sequence cut short yields a partial code
    // point instead of a read past the end.
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// C0, DEL and C1.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters that reorder the text around them, so that a name shows other
// than it is.
bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The Unicode White_Space property.
bool isBlank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool hasControl(std::string_view text) {
  const auto points = codePoints(text);
  return std::any_of(points.begin(), points.end(), isControl);
}

// The first bidirectional control character of `text`, as "U+202E".
std::optional<std::string> bidiControlIn(std::string_view text) {
  for (char32_t c : codePoints(text))
    if (isBidiControl(c)) return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
  return std::nullopt;
}

// Why `text` (named `what` in the message) may not stand in a preset.
std::optional<std::string> checkText(std::string_view text, std::string_view what) {
  // Control characters are checked first, so text holding both kinds gets the control-character
  // message.
  if (hasControl(text)) return fmt::format("{} must not hold control characters", what);
  if (auto c = bidiControlIn(text))
    return fmt::format("{} must not hold bidirectional control characters such as {}", what, *c);
  return std::nullopt;
}

std::optional<std::int64_t> whole(const json::value& v) {
  // JSON numbers come as int64, uint64 or double; a uint64 above INT64_MAX and any double, even
  // 3.0, count as not whole.
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v.get_uint64());
  return std::nullopt;
}

std::optional<std::string> checkValue(const json::value& v, const std::string& where) {
  auto n = whole(v);
  // Example: -1, 2.5 and kPresetValueMax + 1 are refused, while 0 and kPresetValueMax pass.
  if (!n || *n < 0 || *n > kPresetValueMax)
    return fmt::format("{} must be a whole number from 0 to {}", where, kPresetValueMax);
  return std::nullopt;
}

std::optional<std::string> checkFieldName(std::string_view key, const std::string& where) {
  // Length counts UTF-8 characters, not bytes; checkText then adds the bidirectional-control
  // check.
  if (key.empty() || lib::Utf8Characters(key) > kPresetNameMax || hasControl(key))
    return fmt::format("{} must be 1 to {} characters without control characters", where, kPresetNameMax);
  return checkText(key, where);
}

// A field is a number, a list of numbers or a map from names to numbers.
std::optional<std::string> checkField(std::string_view key, const json::value& v) {
  // where names the field in every message below, as in field "gain"'s values.
  const std::string where = fmt::format("field \"{}\"", key);
  if (auto err = checkFieldName(key, "a field name")) return err;
  // Lists and maps hold only numbers: a nested array or object fails checkValue, since it is never
  // whole.
  if (const auto* list = v.if_array()) {
    if (list->size() > kPresetListMax) return fmt::format("{} has more than {} values", where, kPresetListMax);
    for (const auto& e : *list)
      if (auto err = checkValue(e, where + "'s values")) return err;
    return std::nullopt;
  }
  if (const auto* map = v.if_object()) {
    // The size bound comes before the members, so an oversized map is refused without checking
    // them.
    if (map->size() > kPresetMapMax) return fmt::format("{} has more than {} members", where, kPresetMapMax);
    for (const auto& m : *map) {
      if (auto err = checkFieldName(m.key(), where + "'s member names")) return err;
      if (auto err = checkValue(m.value(), where + "'s members")) return err;
    }
    return std::nullopt;
  }
  return checkValue(v, where);
}

std::optional<std::string> optionalText(const json::object& in, std::string_view key, json::object& out) {
  const json::value* v = in.if_contains(key);
  if (!v) {
    // A missing text becomes "", so every stored source holds identity, label and ip.
    out[key] = "";
    return std::nullopt;
  }
  if (!v->is_string() || lib::Utf8Characters(v->get_string()) > kPresetTextMax)
    return fmt::format("\"source.{}\" must be a text of at most {} characters", key, kPresetTextMax);
  if (auto err = checkText(v->get_string(), fmt::format("\"source.{}\"", key))) return err;
  out[key] = v->get_string();
  return std::nullopt;
}

std::variant<json::object, std::string> checkSource(const json::value* v) {
  if (!v || !v->is_object()) return std::string("\"source\" must be an object");
  const json::object& in = v->get_object();
  json::object out;
  // The keys are checked in this order, so the first bad one among the three decides the message.
  for (auto key : {"identity", "label", "ip"})
    if (auto err = optionalText(in, key, out)) return *err;
  const json::value* screen = in.if_contains("screenId");
  auto n = screen ? whole(*screen) : std::nullopt;
  // (n & (n - 1)) == 0 holds only for powers of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails;
  // with 1 to 128 that leaves the eight values of the message.
  if (!n || *n < 1 || *n > 128 || (*n & (*n - 1)) != 0)
    return std::string("\"source.screenId\" must be a screen number: 1, 2, 4, 8, 16, 32, 64 or 128");
  out["screenId"] = *n;
  // deviceId is optional, and it is copied only when present and from 0 to 255.
  if (const json::value* id = in.if_contains("deviceId")) {
    auto d = whole(*id);
    if (!d || *d < 0 || *d > 255) return std::string("\"source.deviceId\" must be a whole number from 0 to 255");
    out["deviceId"] = *d;
  }
  return out;
}

// Wall-clock milliseconds since the Unix epoch, stored as savedAt and used by autosBeyondBound to
// order operations.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool isAuto(const json::object& preset) {
  const json::value* kind = preset.if_contains("kind");
  return kind && kind->is_string() && kind->get_string() == "auto";
}

std::int64_t savedAtOf(const json::object& preset) {
  const json::value* v = preset.if_contains("savedAt");
  // A missing or non-whole savedAt counts as 0, so it adds no age to its operation.
  return v ? whole(*v).value_or(0) : 0;
}

// The operation an automatic preset belongs to: one paste, screen copy or
// preset apply keeps one preset per screen it writes, all with its text. A
// preset without one (kept before operations were named) is an operation of
// its own.
std::string operationOf(const std::string& name, const json::object& preset) {
  const json::value* v = preset.if_contains("operation");
  // The "op:" and "name:" prefixes keep an operation spelled like a preset name apart from that
  // preset's own one-preset operation.
  if (v && v->is_string()) return "op:" + std::string(v->get_string());
  return "name:" + name;
}

// The automatic presets of the operations beyond the newest kAutoPresetsKept,
// oldest first. An operation is as new as its newest preset, so the one that
// is running (the last to keep a screen) always stays.
std::vector<std::string> autosBeyondBound(const std::map<std::string, json::object>& presets,
                                          const json::object* adding) {
  // Per operation key: the newest savedAt among its presets, and the names of those presets.
  std::map<std::string, std::pair<std::int64_t, std::vector<std::string>>> operations;
  auto count = [&](const std::string& name, const json::object& p) {
    auto& op = operations[operationOf(name, p)];
    op.first = std::max(op.first, savedAtOf(p));
    op.second.push_back(name);
  };
  // The added preset takes the place of any stored one of its name, so that stored one is skipped
  // below rather than counted too.
  std::string added;
  if (adding) {
    added = std::string(adding->at("name").as_string());
    count(added, *adding);
  }
  for (const auto& [name, p] : presets)
    if (isAuto(p) && name != added) count(name, p);
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (const auto& [key, op] : operations) order.emplace_back(op.first, key);
  std::vector<std::string> out;
  if (order.size() <= kAutoPresetsKept) return out;
  // Pairs sort by savedAt, then by key on ties, oldest first; all but the last kAutoPresetsKept
  // are returned. Example: with a bound of 3 and operations saved at 10, 20, 30 and 40, only the
  // names of the one at 10 come back.
  std::sort(order.begin(), order.end());
  for (std::size_t i = 0; i + kAutoPresetsKept < order.size(); ++i)
    for (const auto& name : operations[order[i].second].second) out.push_back(name);
  return out;
}

void badRequest(http::Context& ctx, std::string text) {
  lib::Response{.Code = 400, .Message = std::move(text)}.JSON(ctx);
}

}  // namespace

bool KnownDeviceCode(std::int64_t code) {
  return std::find(std::begin(kDeviceCodes), std::end(kDeviceCodes), code) != std::end(kDeviceCodes);
}

std::optional<std::string> CheckPresetName(std::string_view name) {
  // The name must come back unchanged from ValidUtf8, and this check comes before codePoints is
  // used below.
  if (lib::ValidUtf8(name) != name) return std::string("a preset name must be UTF-8 text");
  const std::size_t n = lib::Utf8Characters(name);
  if (n == 0 || n > kPresetNameMax) return fmt::format("a preset name must be 1 to {} characters", kPresetNameMax);
  if (auto err = checkText(name, "a preset name")) return err;
  if (name.find_first_of("/\\") != std::string_view::npos) return std::string("a preset name must not hold \"/\" or \"\\\"");
  const auto points = codePoints(name);
  // points is never empty here, since n is at least 1.
  if (isBlank(points.front()) || isBlank(points.back()))
    return std::string("a preset name must not begin or end with a blank");
  if (name == "." || name == "..") return std::string("a preset name must not be \".\" or \"..\"");
  return std::nullopt;
}

std::variant<json::object, std::string> CheckPreset(std::string_view name, const json::value& body,
                                                    std::int64_t savedAt) {
  // Checks run in this order, and only the first failure is reported.
  if (auto err = CheckPresetName(name)) return *err;
  if (!body.is_object()) return std::string("a preset must be a JSON object");
  const json::object& in = body.get_object();

  // kind is "user" when the body does not give one.
  std::string kind = "user";
  if (const json::value* k = in.if_contains("kind")) {
    if (!k->is_string() || (k->get_string() != "user" && k->get_string() != "auto"))
      return std::string("\"kind\" must be \"user\" or \"auto\"");
    kind = k->get_string();
  }
  const json::value* code = in.if_contains("deviceCode");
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

  std::optional<std::string> operation;
  // operation is read only for automatic presets; on a user preset it is ignored and not stored.
  if (const json::value* op = in.if_contains("operation"); op && kind == "auto") {
    if (!op->is_string() || op->get_string().empty() || lib::Utf8Characters(op->get_string()) > kPresetNameMax)
      return fmt::format("\"operation\" must be a text of 1 to {} characters", kPresetNameMax);
    if (auto err = checkText(op->get_string(), "\"operation\"")) return *err;
    operation = std::string(op->get_string());
  }

  // The result is rebuilt from checked parts only, so unknown body members are dropped and savedAt
  // comes from the caller, never from the body.
  json::object out;
  out["name"] = name;
  out["kind"] = kind;
  out["deviceCode"] = *c;
  out["savedAt"] = savedAt;
  out["source"] = std::move(std::get<json::object>(source));
  // Copied as given, once every member has passed checkField.
  out["fields"] = f;
  if (operation) out["operation"] = *operation;
  return out;
}

// changes_ is a strand on the blocking pool, so queued commitAsked calls never run at once; saves_
// gets a callback that encodes the presets with their version under a shared lock.
PresetStore::PresetStore(std::string path)
    : path_(std::move(path)),
      changes_(net::make_strand(lib::BlockingCalls().get_executor())),
      saves_(path_, [this] {
        std::shared_lock lock(mutex_);
        return std::pair{encode(presets_), version_};
      }) {}

// Refusals carry an HTTP status: 412 when createOnly meets a taken name, 409 when an automatic
// preset would replace a user one, and 400 at the user bound; 412 and 409 also return the stored
// preset.
PresetStore::Plan PresetStore::planPut(const Presets& presets, json::object preset, bool createOnly) {
  const std::string name(preset.at("name").as_string());
  const auto taken = presets.find(name);
  if (taken != presets.end()) {
    if (createOnly)
      return PresetRefusal{412, fmt::format("a preset named \"{}\" exists already", name), taken->second};
    if (isAuto(preset) && !isAuto(taken->second))
      return PresetRefusal{409, fmt::format("\"{}\" is a preset of your own; an automatic one does not replace it", name),
                           taken->second};
  }
  Change change;
  // A user preset in the place of an automatic one counts as a new one.
  if (!isAuto(preset) && (taken == presets.end() || isAuto(taken->second))) {
    // Counted before the put, so the bound refuses the user preset that would be number
    // kUserPresetsMax + 1; replacing a user preset with a user preset is never counted.
    const auto users = std::count_if(presets.begin(), presets.end(), [](const auto& p) { return !isAuto(p.second); });
    if (static_cast<std::size_t>(users) >= kUserPresetsMax)
      return PresetRefusal{400, fmt::format("there are {} presets already, the most kept; delete one first", kUserPresetsMax),
                           std::nullopt};
  }
  if (isAuto(preset)) {
    // The automatic presets of the oldest operations beyond the bound, counting this one's.
    change.drop = autosBeyondBound(presets, &preset);
    // A new entry of an operation older than every kept one goes at once.
    if (std::find(change.drop.begin(), change.drop.end(), name) != change.drop.end()) {
      // Putting the new entry and then dropping it comes to removing any stored preset of its
      // name, so the change does just that and puts nothing.
      std::erase(change.drop, name);
      if (taken != presets.end()) change.drop.push_back(name);
      return change;
    }
  }
  change.put = std::move(preset);
  return change;
}

PresetStore::Plan PresetStore::planRemove(const Presets& presets, const std::string& name) {
  // Deleting a missing name is a 404 refusal; otherwise the change drops just that name.
  if (!presets.contains(name))
    return PresetRefusal{404, "no preset named \"" + lib::ValidUtf8(name) + "\"", std::nullopt};
  return Change{{name}, std::nullopt};
}

void PresetStore::apply(Presets& presets, Change change) {
  // Drops come before the put, so a put survives even when its name was among the dropped.
  for (const auto& name : change.drop) presets.erase(name);
  if (change.put) {
    std::string name(change.put->at("name").as_string());
    presets[std::move(name)] = std::move(*change.put);
  }
}

std::optional<std::string> PresetStore::Put(json::object preset) {
  // Changes memory only, without saving; changeMutex_ keeps this from interleaving with a batch
  // planned in commitAsked, and ++version_ marks memory as newer than what was saved.
  std::lock_guard changing(changeMutex_);
  std::unique_lock lock(mutex_);
  Plan plan = planPut(presets_, std::move(preset), false);
  if (auto* refused = std::get_if<PresetRefusal>(&plan)) return refused->message;
  apply(presets_, std::get<Change>(std::move(plan)));
  ++version_;
  return std::nullopt;
}

bool PresetStore::Remove(const std::string& name) {
  std::lock_guard changing(changeMutex_);
  std::unique_lock lock(mutex_);
  Plan plan = planRemove(presets_, name);
  // Remove reports only whether the name existed.
  if (std::holds_alternative<PresetRefusal>(plan)) return false;
  apply(presets_, std::get<Change>(std::move(plan)));
  ++version_;
  return true;
}

void PresetStore::commitAsked() {
  std::lock_guard changing(changeMutex_);
  std::vector<Asked*> batch;
  {
    std::lock_guard lock(askedMutex_);
    // Takes every queued change at once, so changes queued while a save runs are written together
    // by a later call.
    batch.swap(asked_);
  }
  if (batch.empty()) return;
  // The store as the batch leaves it, built aside: readers keep the store as
  // on disk until the file holds the batch.
  Presets next;
  std::uint64_t version = 0;
  {
    std::shared_lock lock(mutex_);
    next = presets_;
    // version_ + 1 labels this batch's save, and version_ takes it only after the save succeeds.
    version = version_ + 1;
  }
  std::vector<Asked*> taken;
  for (Asked* asked : batch) {
    // Each change is planned on next as the earlier ones of the batch left it: of two createOnly
    // puts of one name in a batch, the second gets 412.
    Plan plan = asked->put ? planPut(next, std::move(*asked->put), asked->createOnly) : planRemove(next, asked->name);
    if (auto* refused = std::get_if<PresetRefusal>(&plan)) {
      // A refused change is answered on its own and does not stop the rest of the batch.
      asked->refused = std::move(*refused);
      continue;
    }
    apply(next, std::get<Change>(std::move(plan)));
    taken.push_back(asked);
  }
  if (taken.empty()) return;
  // If the save fails, every change taken into the batch is refused with 500, next is discarded,
  // and memory stays as on disk.
  if (auto err = saves_.SaveContent(encode(next), version)) {
    for (Asked* asked : taken) asked->refused = PresetRefusal{500, *err, std::nullopt};
    return;
  }
  // Readers are held off only for the swap, not during the save.
  std::unique_lock lock(mutex_);
  presets_ = std::move(next);
  version_ = version;
}

// The work captures by reference only and `asked` stays in the caller's frame
// until the work has ended: g++ 12 destroys a non-trivial capture of a work
// handed to co_spawn twice. Each call's work runs after the call queued its
// change, so by its end that change has been taken, by it or by an earlier
// call's work.
net::awaitable<void> PresetStore::change(Asked& asked) {
  {
    std::lock_guard lock(askedMutex_);
    asked_.push_back(&asked);
  }
  auto work = [this] {
    commitAsked();
    return true;
  };
  // Resumes only after commitAsked has run on the strand, so asked.refused is final when change
  // returns.
  co_await lib::RunBlocking(changes_, work);
}

net::awaitable<std::optional<PresetRefusal>> PresetStore::Store(json::object preset, bool createOnly) {
  Asked asked;
  asked.put = std::move(preset);
  asked.createOnly = createOnly;
  co_await change(asked);
  // An empty result means the preset was stored and saved.
  co_return std::move(asked.refused);
}

net::awaitable<std::optional<PresetRefusal>> PresetStore::Delete(std::string name) {
  Asked asked;
  asked.name = std::move(name);
  co_await change(asked);
  co_return std::move(asked.refused);
}

json::array PresetStore::List() const {
  std::shared_lock lock(mutex_);
  json::array out;
  // presets_ is a map by name, so the list comes in name order.
  for (const auto& entry : presets_) out.push_back(entry.second);
  return out;
}

std::optional<std::string> PresetStore::Decode(std::string_view text) {
  json::parse_options options;
  // Depth 16 leaves room for the file's nesting: top object, presets array, preset, fields, and a
  // field's list or map.
  options.max_depth = 16;
  boost::system::error_code ec;
  json::value doc = json::parse(text, ec, {}, options);
  if (ec) return ec.message();
  // A file holding only null, or a null or missing "presets", loads as no presets without error.
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) return std::string("presets file is not a JSON object");
  const json::value* list = doc.get_object().if_contains("presets");
  if (!list || list->is_null()) return std::nullopt;
  if (!list->is_array()) return std::string("\"presets\" is not a JSON array");

  std::vector<std::string> leftOut;
  std::size_t users = 0;
  std::unique_lock lock(mutex_);
  ++version_;
  for (std::size_t i = 0; i < list->get_array().size(); ++i) {
    const json::value& entry = list->get_array()[i];
    const json::value* name = entry.is_object() ? entry.get_object().if_contains("name") : nullptr;
    const json::value* savedAt = entry.is_object() ? entry.get_object().if_contains("savedAt") : nullptr;
    auto when = savedAt ? whole(*savedAt) : std::nullopt;
    // This default is the error for an entry without a name text or a whole savedAt; the file's
    // savedAt is kept, not set anew.
    std::variant<json::object, std::string> preset = std::string("no \"name\" text or no \"savedAt\" number");
    if (name && name->is_string() && when) preset = CheckPreset(name->get_string(), entry, *when);
    if (auto* err = std::get_if<std::string>(&preset)) {
      leftOut.push_back(fmt::format("preset {} of the file: {}", i + 1, *err));
      continue;
    }
    auto& p = std::get<json::object>(preset);
    std::string key(p.at("name").as_string());
    // The first entry of a name wins; later ones are reported and left out.
    if (presets_.contains(key)) {
      leftOut.push_back(fmt::format("preset {} of the file: a second preset named \"{}\"", i + 1, key));
      continue;
    }
    // users counts only accepted user presets in file order, so those beyond kUserPresetsMax, the
    // later ones in the file, are left out.
    if (!isAuto(p) && ++users > kUserPresetsMax) {
      leftOut.push_back(fmt::format("preset {} of the file: \"{}\" is beyond the {} presets kept", i + 1, key,
                                    kUserPresetsMax));
      continue;
    }
    presets_[std::move(key)] = std::move(p);
  }
  // Automatic presets are bounded only after every entry has loaded, with nothing being added.
  for (const auto& name : autosBeyondBound(presets_, nullptr)) {
    leftOut.push_back(fmt::format("\"{}\" is older than the {} operations kept for undo", name, kAutoPresetsKept));
    presets_.erase(name);
  }
  // Every left-out entry is reported, joined by "; ", and whatever loaded stays loaded either way.
  if (leftOut.empty()) return std::nullopt;
  std::string why = leftOut[0];
  for (std::size_t i = 1; i < leftOut.size(); ++i) why += "; " + leftOut[i];
  return why;
}

std::string PresetStore::encode(const Presets& presets) {
  // The file form of {"presets":[...]} by name, written piece by piece so
  // that no preset is copied.
  std::string out = R"({"presets":[)";
  bool first = true;
  for (const auto& entry : presets) {
    if (!first) out += ',';
    first = false;
    out += json::serialize(entry.second);
  }
  out += "]}";
  return out;
}

std::string PresetStore::Encode() const {
  std::shared_lock lock(mutex_);
  return encode(presets_);
}

std::optional<std::string> PresetStore::SaveDisk() { return saves_.Save(); }

net::awaitable<std::optional<std::string>> PresetStore::SaveDiskAsync() {
  std::uint64_t wanted = 0;
  {
    std::shared_lock lock(mutex_);
    wanted = version_;
  }
  co_return co_await saves_.SaveAsync(wanted);
}

void PresetStore::BlockSaves(std::string why) { saves_.Block(std::move(why)); }

std::shared_ptr<PresetStore> NewPresetStore(const std::string& path) {
  auto store = std::make_shared<PresetStore>(path);
  // A missing file is created at once from the empty store.
  if (!lib::Exists(path)) {
    store->SaveDisk();
    return store;
  }
  std::string content;
  std::optional<std::string> broken = lib::ReadWholeFile(path, content);
  // A decode error takes the place of any read error in the message; either one marks the file
  // broken.
  if (auto err = store->Decode(content)) broken = err;
  if (broken) {
    const KeptAside kept = KeepBrokenFileAside(path);
    if (kept.error) {
      zlog::Logger.Error("presets file does not load and cannot be kept aside; presets will not be saved",
                         {zlog::Str("call", "KeepAside"), zlog::Str("file", path), zlog::Str("keptAs", kept.name),
                          zlog::Str("error", *kept.error)});
      // With the broken file still in place, saves are blocked, so the store that did load never
      // writes over it.
      store->BlockSaves("presets file " + path + " does not load and cannot be kept aside: " + *kept.error);
    } else {
      zlog::Logger.Error("presets file does not load; kept aside",
                         {zlog::Str("call", "KeepAside"), zlog::Str("file", path), zlog::Str("keptAs", kept.name),
                          zlog::Str("error", *broken)});
      // The kept copy holds what was left out; the file now holds what
      // loaded, so the next start has nothing to keep aside.
      store->SaveDisk();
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

namespace {

// "If-None-Match: *" asks to create only; spaces and tabs around it are ignored, and any other
// value means a plain put.
bool createOnly(const http::Context& ctx) {
  auto it = ctx.req.find(boost::beast::http::field::if_none_match);
  if (it == ctx.req.end()) return false;
  std::string_view v = it->value();
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v == "*";
}

void refuse(http::Context& ctx, PresetRefusal refusal) {
  std::optional<json::value> data;
  // existing, the stored preset of a 412 or 409, goes back as the reply's data.
  if (refusal.existing) data = json::value(std::move(*refusal.existing));
  lib::Response{.Code = refusal.status, .Data = std::move(data), .Message = std::move(refusal.message)}.JSON(ctx);
}

}  // namespace

http::ParamHandler putPresetHandler(std::shared_ptr<PresetStore> store) {
  return [store](http::Context& ctx, std::string rawName) -> net::awaitable<void> {
    auto name = http::UrlDecode(rawName, false);
    if (!name) co_return badRequest(ctx, "a preset name must be percent-encoded UTF-8 text");
    // The name is checked before the body is parsed, so a bad name is refused whatever the body
    // holds.
    if (auto err = CheckPresetName(*name)) co_return badRequest(ctx, *err);
    const std::string& body = ctx.req.body();
    // The size bound comes before parsing, and depth 8 bounds the nesting of what is parsed.
    if (body.size() > kPresetBodyMax)
      co_return badRequest(ctx, fmt::format("a preset must be at most {} bytes, this one has {}", kPresetBodyMax,
                                            body.size()));
    json::parse_options options;
    options.max_depth = 8;
    boost::system::error_code ec;
    json::value doc = json::parse(body, ec, {}, options);
    if (ec) co_return badRequest(ctx, "the preset is not JSON: " + ec.message());
    // savedAt is the server's clock at this moment, whatever the body says.
    auto preset = CheckPreset(*name, doc, nowMs());
    if (auto* err = std::get_if<std::string>(&preset)) co_return badRequest(ctx, *err);
    // A copy is kept for the reply, since the checked object moves into the store.
    json::object stored = std::get<json::object>(preset);
    // The answer waits for the disk, the I/O thread does not.
    auto pending = store->Store(std::get<json::object>(std::move(preset)), createOnly(ctx));
    std::optional<PresetRefusal> refused = co_await std::move(pending);
    if (refused) co_return refuse(ctx, std::move(*refused));
    lib::Response{.Data = json::value(std::move(stored)), .Message = std::string("OK")}.JSON(ctx);
  };
}

http::ParamHandler deletePresetHandler(std::shared_ptr<PresetStore> store) {
  return [store](http::Context& ctx, std::string rawName) -> net::awaitable<void> {
    auto name = http::UrlDecode(rawName, false);
    if (!name) co_return badRequest(ctx, "a preset name must be percent-encoded UTF-8 text");
    // The name is not checked here; a name no preset holds gets 404 from planRemove.
    auto pending = store->Delete(*name);
    std::optional<PresetRefusal> refused = co_await std::move(pending);
    if (refused) co_return refuse(ctx, std::move(*refused));
    lib::Response{.Message = std::string("OK")}.JSON(ctx);
  };
}

}  // namespace corvane::store
