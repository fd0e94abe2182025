/*
 * Tests the preset store and its HTTP routes: saving, listing and deleting through the handlers,
 * the checks of CheckPresetName and CheckPreset, the bounds on user and automatic presets, loading
 * a file that breaks rules, saves that fail, and changes gathered while the blocking-call pool is
 * busy. Most tests work on a presets.json in a fresh temporary folder. Each handler runs as a
 * coroutine on a private io_context until it drains, and the reply's status and JSON body are read
 * back from the context. Load tests catch ERROR lines through a zlog sink and reset the logger
 * before checking them.
 */
#include "store/presets.h"

#include "lib/blocking.h"
#include "store/storage.h"
#include "zlog/zlog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace corvane::store {
namespace {
namespace fs = std::filesystem;
namespace json = boost::json;
namespace net = boost::asio;

// A unique folder under /tmp for one test, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing six X in place, so the template must be a writable array, not
    // a literal.
    char tmpl[] = "/tmp/corvane-presets-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Reads the whole file in binary mode, so the text compares byte for byte with the expected JSON.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A body that passes every check: code 2, a source with screenId 1, and fields holding a number,
// an object of numbers and a list.
constexpr const char* kGood =
    R"({"deviceCode":2,"source":{"identity":"10.0.0.2","label":"Cam 1","screenId":1,"deviceId":1},)"
    R"("fields":{"Brightness":40,"UMDEN":{"UMD 1":1},"UMDData":[65,66,0]}})";

struct Reply {
  unsigned status;
  json::value body;
};

// Runs a handler that takes a path parameter. ioc.run returns once the coroutine and all work it
// posted have finished. The completion handler fails the test if the coroutine threw. Every
// answer, refusals included, must be JSON, or json::parse throws.
Reply run(const http::ParamHandler& handler, const std::string& name, std::string body = "") {
  http::Context ctx;
  ctx.req.body() = std::move(body);
  net::io_context ioc;
  net::co_spawn(ioc, handler(ctx, name), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  return {ctx.res.result_int(), json::parse(ctx.res.body())};
}

// The same for a handler with no path parameter, such as the listing.
Reply run(const http::Handler& handler) {
  http::Context ctx;
  net::io_context ioc;
  net::co_spawn(ioc, handler(ctx), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  return {ctx.res.result_int(), json::parse(ctx.res.body())};
}

// at throws if the reply has no "message", which fails the test.
std::string messageOf(const Reply& r) { return std::string(r.body.at("message").as_string()); }

TEST(PresetRoutesTest, PutStoresGetListsDeleteRemoves) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  // A new store writes the empty list at once, before any change.
  EXPECT_EQ(readFile(dir.File("presets.json")), R"({"presets":[]})");

  // The name arrives percent-encoded as in a URL path, and the store keeps it decoded.
  auto put = run(putPresetHandler(store), "House%20look", kGood);
  ASSERT_EQ(put.status, 200u) << messageOf(put);
  const auto& stored = put.body.at("data").as_object();
  EXPECT_EQ(stored.at("name"), "House look");
  EXPECT_EQ(stored.at("kind"), "user");
  EXPECT_EQ(stored.at("deviceCode"), 2);
  // savedAt is stamped by the store, not taken from the body; the test only checks that it exceeds
  // a fixed bound.
  EXPECT_GT(stored.at("savedAt").as_int64(), 1'700'000'000'000);
  // The stored source is rewritten in a fixed key order, and the missing "ip" is added as an empty
  // string.
  EXPECT_EQ(json::serialize(stored.at("source")),
            R"({"identity":"10.0.0.2","label":"Cam 1","ip":"","screenId":1,"deviceId":1})");
  EXPECT_EQ(json::serialize(stored.at("fields")), R"({"Brightness":40,"UMDEN":{"UMD 1":1},"UMDData":[65,66,0]})");

  // Saved before the answer, and the file loads back the same.
  auto again = NewPresetStore(dir.File("presets.json"));
  // A second store read from the same file lists an object equal to the one the PUT answered, so
  // saving and loading keep every member.
  auto list = run(getPresetsHandler(again));
  ASSERT_EQ(list.body.at("data").as_array().size(), 1u);
  EXPECT_EQ(list.body.at("data").as_array()[0], put.body.at("data"));

  EXPECT_EQ(run(deletePresetHandler(again), "House%20look").status, 200u);
  // A second delete of the same name finds nothing and answers 404, with the decoded name in the
  // message.
  auto missing = run(deletePresetHandler(again), "House%20look");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(messageOf(missing), "no preset named \"House look\"");
  EXPECT_EQ(readFile(dir.File("presets.json")), R"({"presets":[]})");
}

// name becomes the test's suffix, presetName is sent encoded as on the path, and message must
// match the reply exactly.
struct BadCase {
  const char* name;
  std::string presetName;
  std::string body;
  std::string message;
};

class PresetPutRefusesTest : public testing::TestWithParam<BadCase> {};

// Every refusal is a 400 and leaves both the store and the file empty.
TEST_P(PresetPutRefusesTest, With400AndAMessageThatSaysWhy) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  auto reply = run(putPresetHandler(store), GetParam().presetName, GetParam().body);
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(messageOf(reply), GetParam().message);
  EXPECT_TRUE(store->List().empty());
  EXPECT_EQ(readFile(dir.File("presets.json")), R"({"presets":[]})");
}

// A body that is valid apart from the fields (or an unknown code) given. With the default code 2
// and fields {"a":1} it is 72 bytes long.
std::string withFields(const std::string& fields, int code = 2) {
  return R"({"deviceCode":)" + std::to_string(code) + R"(,"source":{"identity":"a","screenId":2},"fields":)" +
         fields + "}";
}

// n zeros as a JSON list: listOf(3) gives "[0,0,0]". Any n below 2 gives "[0]".
std::string listOf(int n) {
  std::string out = "[0";
  for (int i = 1; i < n; ++i) out += ",0";
  return out + "]";
}

// n members f0, f1, ... each 1: manyFields(2) gives {"f0":1,"f1":1}, and n = 0 gives "{}".
std::string manyFields(int n) {
  std::string out = "{";
  for (int i = 0; i < n; ++i) out += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":1";
  return out + "}";
}

// The name is decoded before it is checked, so encoded "/", "." and blanks are caught. A malformed
// escape (%zz) and bytes that are not UTF-8 (%FF) get different messages. The limits show one past
// each bound: 65 characters, 65 values, 201 fields. In "oversized" the 72-byte body plus 16384
// blanks makes 16456 bytes, so trailing whitespace counts toward the limit.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PresetPutRefusesTest,
    testing::Values(
        BadCase{"name_too_long", std::string(65, 'n'), kGood, "a preset name must be 1 to 64 characters"},
        BadCase{"name_with_slash", "a%2Fb", kGood, "a preset name must not hold \"/\" or \"\\\""},
        BadCase{"name_with_control", "a%0Ab", kGood, "a preset name must not hold control characters"},
        BadCase{"name_blank_at_end", "a%20", kGood, "a preset name must not begin or end with a blank"},
        BadCase{"name_bad_escape", "a%zz", kGood, "a preset name must be percent-encoded UTF-8 text"},
        BadCase{"name_dot", ".", kGood, "a preset name must not be \".\" or \"..\""},
        BadCase{"name_dot_dot", "%2E%2E", kGood, "a preset name must not be \".\" or \"..\""},
        BadCase{"name_no_break_space_first", "%C2%A0a", kGood, "a preset name must not begin or end with a blank"},
        BadCase{"name_ideographic_space_last", "a%E3%80%80", kGood, "a preset name must not begin or end with a blank"},
        BadCase{"name_line_separator_last", "a%E2%80%A8", kGood, "a preset name must not begin or end with a blank"},
        BadCase{"name_c1_control", "a%C2%85b", kGood, "a preset name must not hold control characters"},
        BadCase{"name_delete", "a%7Fb", kGood, "a preset name must not hold control characters"},
        BadCase{"name_right_to_left_override", "a%E2%80%AEb", kGood,
                "a preset name must not hold bidirectional control characters such as U+202E"},
        BadCase{"name_right_to_left_mark", "a%E2%80%8Fb", kGood,
                "a preset name must not hold bidirectional control characters such as U+200F"},
        BadCase{"name_arabic_letter_mark", "a%D8%9Cb", kGood,
                "a preset name must not hold bidirectional control characters such as U+061C"},
        BadCase{"name_isolate", "a%E2%81%A6b", kGood,
                "a preset name must not hold bidirectional control characters such as U+2066"},
        BadCase{"label_control", "p",
                R"({"deviceCode":2,"source":{"label":"Cam\u0007 1","screenId":1},"fields":{"a":1}})",
                "\"source.label\" must not hold control characters"},
        BadCase{"identity_c1_control", "p",
                R"({"deviceCode":2,"source":{"identity":"\u009b1m","screenId":1},"fields":{"a":1}})",
                "\"source.identity\" must not hold control characters"},
        BadCase{"label_bidi_control", "p",
                R"({"deviceCode":2,"source":{"label":"Cam \u202e1","screenId":1},"fields":{"a":1}})",
                "\"source.label\" must not hold bidirectional control characters such as U+202E"},
        BadCase{"field_name_bidi_control", "p", withFields("{\"a\\u2067\":1}"),
                "a field name must not hold bidirectional control characters such as U+2067"},
        BadCase{"name_not_utf8", "a%FF", kGood, "a preset name must be UTF-8 text"},
        BadCase{"not_json", "p", "{\"deviceCode\":", "the preset is not JSON: incomplete JSON"},
        BadCase{"not_object", "p", "[1]", "a preset must be a JSON object"},
        BadCase{"bad_kind", "p", R"({"kind":"other","deviceCode":2})", "\"kind\" must be \"user\" or \"auto\""},
        BadCase{"code_missing", "p", R"({"fields":{}})", "\"deviceCode\" must be a whole number"},
        BadCase{"code_unknown", "p", withFields("{\"a\":1}", 7),
                "unknown device code 7: presets are for the codes 2, 6, 135, 138 and 139"},
        BadCase{"source_missing", "p", R"({"deviceCode":2,"fields":{"a":1}})", "\"source\" must be an object"},
        BadCase{"screen_not_a_screen_number", "p",
                R"({"deviceCode":2,"source":{"screenId":3},"fields":{"a":1}})",
                "\"source.screenId\" must be a screen number: 1, 2, 4, 8, 16, 32, 64 or 128"},
        BadCase{"fields_empty", "p", withFields("{}"), "\"fields\" holds no field"},
        BadCase{"field_negative", "p", withFields("{\"a\":-1}"),
                "field \"a\" must be a whole number from 0 to 65535"},
        BadCase{"field_fraction", "p", withFields("{\"a\":1.5}"),
                "field \"a\" must be a whole number from 0 to 65535"},
        BadCase{"field_text", "p", withFields("{\"a\":\"x\"}"), "field \"a\" must be a whole number from 0 to 65535"},
        BadCase{"list_too_long", "p", withFields("{\"a\":" + listOf(65) + "}"), "field \"a\" has more than 64 values"},
        BadCase{"too_many_fields", "p", withFields(manyFields(201)), "\"fields\" has more than 200 members"},
        BadCase{"oversized", "p", withFields("{\"a\":1}") + std::string(16 * 1024, ' '),
                "a preset must be at most 16384 bytes, this one has 16456"}),
    [](const auto& info) { return std::string(info.param.name); });

// CheckPresetName takes the name already decoded and returns nullopt when it accepts it. Dots that
// are not the whole name, inner blanks, non-Latin text and U+200B inside a name all pass.
TEST(PresetNameTest, TakesNamesThatOnlyLookLikeTheRefusedOnes) {
  for (std::string name : {"...", ".a", "a.", "a b", "a\u00a0b", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629", "\u5de6 1",
                           "Cam\u200b1"})
    EXPECT_EQ(CheckPresetName(name), std::nullopt) << name;
}

// Builds a checked preset with code 6. CheckPreset returns either the object or an error string,
// so std::get throws and fails the test if the preset is refused. kind is pasted into the JSON
// unescaped.
json::object preset(const std::string& name, const std::string& kind, std::int64_t savedAt) {
  auto p = CheckPreset(name, json::parse(R"({"kind":")" + kind + R"(","deviceCode":6,"source":{"screenId":1},"fields":{"Volume":3}})"), savedAt);
  return std::get<json::object>(p);
}

// Put returns nothing on success and an error string on refusal. The automatic names count down
// while savedAt rises: i = 0, 1 and 2 give "auto 100", "auto 99" and "auto 98" at savedAt 1000 to
// 1002. Those three are the oldest and are the ones dropped, which leaves "auto 97" as the oldest
// one kept.
TEST(PresetStoreTest, KeepsOnlyTheNewestAutomaticPresets) {
  // Built directly rather than through NewPresetStore; the test looks only at List.
  PresetStore store("unused");
  ASSERT_FALSE(store.Put(preset("mine", "user", 1)));
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(kAutoPresetsKept) + 3; ++i)
    ASSERT_FALSE(store.Put(preset("auto " + std::to_string(100 - i), "auto", 1000 + i)));
  auto list = store.List();
  EXPECT_EQ(list.size(), kAutoPresetsKept + 1);
  std::set<std::string> names;
  for (const auto& p : list) names.insert(std::string(p.at("name").as_string()));
  EXPECT_TRUE(names.contains("mine"));  // user presets are never dropped
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(names.contains("auto " + std::to_string(100 - i))) << i;
  EXPECT_TRUE(names.contains("auto 97"));
}

// An automatic preset tagged with an operation; presets sharing one operation count once against
// kAutoPresetsKept.
json::object autoOf(const std::string& name, const std::string& operation, std::int64_t savedAt) {
  auto p = CheckPreset(name, json::parse(R"({"kind":"auto","operation":")" + operation +
                                         R"(","deviceCode":6,"source":{"screenId":1},"fields":{"Volume":3}})"),
                       savedAt);
  return std::get<json::object>(p);
}

// The bound counts operations: the screens of one paste share one place, and
// entries without an operation (older files) are one each.
TEST(PresetStoreTest, KeepsTheNewestOperationsWhole) {
  PresetStore store("unused");
  ASSERT_FALSE(store.Put(preset("single", "auto", 1)));
  for (std::int64_t i = 0; i < 70; ++i) ASSERT_FALSE(store.Put(autoOf("paste " + std::to_string(i), "paste", 10 + i)));
  EXPECT_EQ(store.List().size(), 71u);
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(kAutoPresetsKept) - 2; ++i)
    ASSERT_FALSE(store.Put(autoOf("copy " + std::to_string(i), "copy " + std::to_string(i), 100 + i)));
  EXPECT_EQ(store.List().size(), 71u + kAutoPresetsKept - 2);
  ASSERT_FALSE(store.Put(autoOf("one more", "one more", 1000)));
  auto list = store.List();
  std::set<std::string> names;
  for (const auto& p : list) names.insert(std::string(p.at("name").as_string()));
  EXPECT_FALSE(names.contains("single"));
  EXPECT_TRUE(names.contains("paste 0"));
  EXPECT_EQ(list.size(), 70u + kAutoPresetsKept - 1);
  // The first entry is "copy 0", not a paste entry put earlier, so List does not keep the order of
  // Put.
  EXPECT_EQ(list.at(0).at("operation"), "copy 0");
}

// A user preset loses any "operation". An automatic one needs a non-empty string without control
// characters, and an empty string, a number and a string holding U+0007 are all refused.
TEST(PresetCheckTest, KeepsTheOperationOfAnAutomaticPresetOnly) {
  const auto user = CheckPreset("u", json::parse(R"({"kind":"user","operation":"x","deviceCode":6,"source":{"screenId":1},"fields":{"Volume":3}})"), 1);
  EXPECT_FALSE(std::get<json::object>(user).contains("operation"));
  for (const char* bad : {R"("")", "7", R"("a\u0007b")"}) {
    const auto p = CheckPreset("a", json::parse(std::string(R"({"kind":"auto","operation":)") + bad +
                                              R"(,"deviceCode":6,"source":{"screenId":1},"fields":{"Volume":3}})"), 1);
    EXPECT_TRUE(std::holds_alternative<std::string>(p)) << bad;
  }
}

// Fills the store with kUserPresetsMax user presets; the message gives that bound as 500.
TEST(PresetStoreTest, RefusesAUserPresetBeyondTheMostKeptButReplacesOne) {
  PresetStore store("unused");
  for (std::size_t i = 0; i < kUserPresetsMax; ++i) ASSERT_FALSE(store.Put(preset("p" + std::to_string(i), "user", 1)));
  auto err = store.Put(preset("one more", "user", 2));
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "there are 500 presets already, the most kept; delete one first");
  // Replacing an existing user preset keeps the count, so it passes at the bound, and automatic
  // presets do not count toward it.
  EXPECT_FALSE(store.Put(preset("p0", "user", 3)));
  EXPECT_FALSE(store.Put(preset("undo", "auto", 3)));
  // A user preset in the place of an automatic one is one more of them.
  EXPECT_EQ(store.Put(preset("undo", "user", 4)), err);
}

// The sink keeps only ERROR lines, matched by the tab-separated level. The entry with code 99 is
// refused, the good one loads, and the original bytes are copied to a presets.json.broken- file
// named in a single ERROR line. The position in that line counts from 1.
TEST(PresetStoreTest, BrokenFileIsKeptAsideWithAnErrorAndItsGoodPresetsLoad) {
  TempDir dir;
  std::vector<std::string> errors;
  zlog::Logger.Configure({.threshold = zlog::Level::Debug, .sink = [&](std::string_view line) {
                            if (line.find("\tERROR\t") != std::string_view::npos) errors.emplace_back(line);
                            return true;
                          }});
  const auto path = dir.File("presets.json");
  const std::string broken =
      R"({"presets":[{"name":"good","savedAt":5,"deviceCode":2,"source":{"screenId":1},"fields":{"a":1}},)"
      R"({"name":"bad","savedAt":6,"deviceCode":99,"source":{"screenId":1},"fields":{"a":1}}]})";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // store reads it.
  std::ofstream(path) << broken;
  auto store = NewPresetStore(path);
  // Reset before errors goes out of scope, because the sink holds a reference to it.
  zlog::Logger.Configure({});

  ASSERT_EQ(store->List().size(), 1u);
  EXPECT_EQ(store->List()[0].at("name"), "good");
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().filename().string().starts_with("presets.json.broken-")) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readFile(kept[0]), broken);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(kept[0]), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("preset 2 of the file: unknown device code 99"), std::string::npos) << errors[0];
}

// An empty list, an empty object and null all load without a copy kept aside. The folder ends with
// one entry, so no copy or temporary file is left.
TEST(PresetStoreTest, ValidFileIsNotKeptAside) {
  TempDir dir;
  for (const char* text : {R"({"presets":[]})", "{}", "null"}) {
    std::ofstream(dir.File("presets.json")) << text;
    NewPresetStore(dir.File("presets.json"));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1);
}

// A valid body of the given kind and code, with the same source and fields whatever the kind.
std::string bodyOf(const std::string& kind, int code) {
  return R"({"kind":")" + kind + R"(","deviceCode":)" + std::to_string(code) +
         R"(,"source":{"identity":"10.0.0.9","screenId":1},"fields":{"Volume":9}})";
}

// Like run, but createOnly sends If-None-Match: *, asking to create the preset only when no preset
// has that name.
Reply runPut(const std::shared_ptr<PresetStore>& store, const std::string& name, const std::string& body,
             bool createOnly) {
  http::Context ctx;
  ctx.req.body() = body;
  if (createOnly) ctx.req.set(boost::beast::http::field::if_none_match, "*");
  net::io_context ioc;
  const auto handler = putPresetHandler(store);  // the coroutine refers to it until it ends
  net::co_spawn(ioc, handler(ctx, name), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  return {ctx.res.result_int(), json::parse(ctx.res.body())};
}

// existingCode is the code of the preset already stored; the new PUT always uses code 2.
struct ReplaceCase {
  const char* name;
  const char* existingKind;  // nullptr: no preset of the name yet
  int existingCode;
  const char* kind;
  bool createOnly;
  unsigned status;
  std::string message;
};

class PresetReplaceTest : public testing::TestWithParam<ReplaceCase> {};

// A refused PUT leaves the store and the file as they were and names the
// preset in its way, with its device code.
TEST_P(PresetReplaceTest, ReplacesOnlyOnPurpose) {
  const auto& c = GetParam();
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  if (c.existingKind)
    ASSERT_EQ(runPut(store, "Look", bodyOf(c.existingKind, c.existingCode), false).status, 200u);
  const std::string fileBefore = readFile(dir.File("presets.json"));
  const json::array listBefore = store->List();

  auto reply = runPut(store, "Look", bodyOf(c.kind, 2), c.createOnly);
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(messageOf(reply), c.message);
  if (c.status == 200u) {
    ASSERT_EQ(store->List().size(), 1u);
    EXPECT_EQ(store->List()[0].at("kind"), c.kind);
    // On success the file lists exactly what the store lists.
    EXPECT_EQ(json::parse(readFile(dir.File("presets.json"))).at("presets").as_array(), store->List());
  } else {
    EXPECT_EQ(reply.body.at("data").at("deviceCode"), c.existingCode);
    EXPECT_EQ(reply.body.at("data").at("kind"), c.existingKind);
    EXPECT_EQ(store->List(), listBefore);
    EXPECT_EQ(readFile(dir.File("presets.json")), fileBefore);
  }
}

// Create-only refuses any taken name with 412, whatever the kind or code of the preset there.
// Without it a user preset replaces either kind and an automatic one replaces an automatic one,
// but an automatic PUT over a user preset gets 409.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PresetReplaceTest,
    testing::Values(
        ReplaceCase{"create_free_name", nullptr, 0, "user", true, 200, "OK"},
        ReplaceCase{"create_taken_name", "user", 2, "user", true, 412, "a preset named \"Look\" exists already"},
        ReplaceCase{"create_name_taken_by_other_code", "user", 139, "user", true, 412,
                    "a preset named \"Look\" exists already"},
        ReplaceCase{"create_name_taken_by_auto", "auto", 2, "auto", true, 412, "a preset named \"Look\" exists already"},
        ReplaceCase{"replace_user", "user", 6, "user", false, 200, "OK"},
        ReplaceCase{"user_replaces_auto", "auto", 2, "user", false, 200, "OK"},
        ReplaceCase{"auto_replaces_auto", "auto", 2, "auto", false, 200, "OK"},
        ReplaceCase{"auto_never_replaces_user", "user", 135, "auto", false, 409,
                    "\"Look\" is a preset of your own; an automatic one does not replace it"}),
    [](const auto& info) { return std::string(info.param.name); });

// remove picks DELETE of the saved preset, else a create-only PUT of a new name.
struct FailedSaveCase {
  const char* name;
  bool remove;  // DELETE the preset there, else PUT a new one
};

class PresetFailedSaveTest : public testing::TestWithParam<FailedSaveCase> {};

// The temporary file of a save cannot be made (a folder holds its name): the
// answer is 500 with the error's text, and neither the file nor what a later
// GET lists holds the change.
TEST_P(PresetFailedSaveTest, AnswersTheErrorAndKeepsTheStoreAsOnDisk) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  ASSERT_EQ(runPut(store, "kept", bodyOf("user", 2), false).status, 200u);
  const std::string fileBefore = readFile(dir.File("presets.json"));
  // Made only after the first save, which must succeed.
  fs::create_directory(dir.File("presets.json.tmp"));

  auto reply = GetParam().remove ? run(deletePresetHandler(store), "kept") : runPut(store, "new", bodyOf("user", 2), true);
  EXPECT_EQ(reply.status, 500u);
  EXPECT_NE(messageOf(reply).find(dir.File("presets.json.tmp")), std::string::npos) << messageOf(reply);
  EXPECT_EQ(readFile(dir.File("presets.json")), fileBefore);
  auto list = run(getPresetsHandler(store)).body.at("data").as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("name"), "kept");

  // Once the file can be replaced again the same request goes through.
  fs::remove(dir.File("presets.json.tmp"));
  // The same request again, once nothing blocks the temporary file.
  reply = GetParam().remove ? run(deletePresetHandler(store), "kept") : runPut(store, "new", bodyOf("user", 2), true);
  EXPECT_EQ(reply.status, 200u) << messageOf(reply);
  EXPECT_EQ(json::parse(readFile(dir.File("presets.json"))).at("presets").as_array(), store->List());
}

INSTANTIATE_TEST_SUITE_P(Requests, PresetFailedSaveTest,
                         testing::Values(FailedSaveCase{"put", false}, FailedSaveCase{"delete", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds every thread of the pool of blocking calls until released, so that
// the changes asked meanwhile wait as they would behind a slow disk.
class BlockingPoolHeld {
 public:
  BlockingPoolHeld() : started_(lib::kBlockingCallThreads), gate_(release_.get_future().share()) {
    // Each thread waits on a copy of the gate: the copy keeps the shared
    // state alive while the threads leave it after this object is gone.
    for (int i = 0; i < lib::kBlockingCallThreads; ++i)
      net::post(lib::BlockingCalls(), [this, gate = gate_] {
        started_.count_down();
        gate.wait();
      });
    started_.wait();
  }
  ~BlockingPoolHeld() { Release(); }
  // Calling set_value twice throws, hence the flag. The destructor calls this so the threads are
  // freed even when a test stops early.
  void Release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }

 private:
  std::latch started_;
  std::promise<void> release_;
  std::shared_future<void> gate_;
  bool released_ = false;
};

// One request of a batch: a PUT (with its body) or a DELETE of `name`.
struct Asked {
  std::string name;
  // Sent as the request body when present.
  std::optional<std::string> putBody;  // none: DELETE
  // Sends If-None-Match: * with a PUT.
  bool createOnly = false;
};

// Sends every request while the disk is busy (the pool held), then lets the
// disk go; the replies in the order asked.
std::vector<Reply> runWhileDiskBusy(const std::shared_ptr<PresetStore>& store, const std::vector<Asked>& asked) {
  std::vector<std::unique_ptr<http::Context>> contexts;
  net::io_context ioc;
  const auto put = putPresetHandler(store);
  const auto remove = deletePresetHandler(store);
  {
    BlockingPoolHeld held;
    for (const auto& a : asked) {
      auto& ctx = *contexts.emplace_back(std::make_unique<http::Context>());
      if (a.putBody) ctx.req.body() = *a.putBody;
      if (a.createOnly) ctx.req.set(boost::beast::http::field::if_none_match, "*");
      net::co_spawn(ioc, (a.putBody ? put : remove)(ctx, a.name), [](std::exception_ptr e) { EXPECT_FALSE(e); });
    }
    // Every request runs up to its wait for the disk.
    ioc.poll();
  }
  ioc.run();
  std::vector<Reply> replies;
  for (const auto& ctx : contexts) replies.push_back({ctx->res.result_int(), json::parse(ctx->res.body())});
  return replies;
}

// Names only, so comparisons ignore order and contents.
std::set<std::string> namesIn(const json::array& list) {
  std::set<std::string> names;
  for (const auto& p : list) names.insert(std::string(p.at("name").as_string()));
  return names;
}

// A paste onto a hundred monitors keeps a hundred screens for undo at once:
// they reach the disk together, each answered only once the file holds it.
TEST(PresetBatchTest, ChangesAskedWhileTheDiskIsBusyReplaceTheFileOnce) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  const auto before = store->FileReplacements();
  std::vector<Asked> asked;
  for (int i = 0; i < 100; ++i)
    asked.push_back({fmt::format("Before paste · 10.0.1.{} Screen 1", i),
                     R"({"kind":"auto","operation":"paste 1","deviceCode":2,"source":{"screenId":1},"fields":{"Volume":)" +
                         std::to_string(i) + "}}"});
  const auto replies = runWhileDiskBusy(store, asked);
  for (const auto& r : replies) EXPECT_EQ(r.status, 200u) << messageOf(r);
  // The whole batch costs one file replacement. All 100 stay because the shared operation counts
  // once.
  EXPECT_EQ(store->FileReplacements() - before, 1u);
  const auto onDisk = json::parse(readFile(dir.File("presets.json"))).at("presets").as_array();
  EXPECT_EQ(onDisk.size(), 100u);
  EXPECT_EQ(onDisk, store->List());
  // The entry listed first holds Volume 0, the value sent with index 0, so the bodies are not
  // mixed up within the batch.
  EXPECT_EQ(onDisk.at(0).at("fields").at("Volume"), 0);
}

// statuses are in the order of asked; after is checked against both the listing and the file.
struct BatchCase {
  const char* name;
  std::vector<Asked> asked;
  std::vector<unsigned> statuses;
  std::set<std::string> after;  // the names listed and on disk
};

class PresetBatchOrderTest : public testing::TestWithParam<BatchCase> {};

// Changes that reach the disk together take effect as if one after the
// other, in the order asked: each is refused or not by the store as the
// earlier ones leave it.
TEST_P(PresetBatchOrderTest, EachChangeSeesTheOnesAskedBeforeIt) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  ASSERT_EQ(runPut(store, "mine", bodyOf("user", 2), false).status, 200u);
  const auto replies = runWhileDiskBusy(store, GetParam().asked);
  ASSERT_EQ(replies.size(), GetParam().statuses.size());
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].status, GetParam().statuses[i]) << i << ": " << messageOf(replies[i]);
  EXPECT_EQ(namesIn(store->List()), GetParam().after);
  EXPECT_EQ(namesIn(json::parse(readFile(dir.File("presets.json"))).at("presets").as_array()), GetParam().after);
}

// In "delete_then_create_only" the DELETE frees "mine", so the create-only PUT after it passes. In
// "only_refusals" nothing changes, and the file still lists "mine".
INSTANTIATE_TEST_SUITE_P(
    Batches, PresetBatchOrderTest,
    testing::Values(
        BatchCase{"second_create_of_a_name_refused", {{"a", bodyOf("user", 2), true}, {"a", bodyOf("user", 6), true}}, {200, 412}, {"a", "mine"}},
        BatchCase{"put_then_delete", {{"a", bodyOf("user", 2)}, {"a", std::nullopt}}, {200, 200}, {"mine"}},
        BatchCase{"delete_before_put_finds_nothing", {{"a", std::nullopt}, {"a", bodyOf("user", 2)}}, {404, 200}, {"a", "mine"}},
        BatchCase{"delete_then_create_only", {{"mine", std::nullopt}, {"mine", bodyOf("user", 2), true}}, {200, 200}, {"mine"}},
        BatchCase{"auto_after_user_of_its_name_refused", {{"b", bodyOf("user", 2)}, {"b", bodyOf("auto", 2)}}, {200, 409}, {"b", "mine"}},
        BatchCase{"only_refusals", {{"mine", bodyOf("user", 2), true}, {"none", std::nullopt}}, {412, 404}, {"mine"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch whose file cannot be replaced answers every change in it with the
// error; none of them is listed, and the next request goes through.
TEST(PresetBatchTest, AFailedSaveRefusesTheWholeBatch) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  ASSERT_EQ(runPut(store, "mine", bodyOf("user", 2), false).status, 200u);
  const std::string fileBefore = readFile(dir.File("presets.json"));
  fs::create_directory(dir.File("presets.json.tmp"));
  const auto replies = runWhileDiskBusy(store, {{"a", bodyOf("user", 2)}, {"mine", std::nullopt}, {"a", bodyOf("user", 6), true}});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].status, 500u);
  EXPECT_EQ(replies[1].status, 500u);
  // The create-only PUT is judged against the store with "a" added, before the save fails, so it
  // gets 412 and not 500.
  EXPECT_EQ(replies[2].status, 412u);  // refused on the store as the first leaves it
  EXPECT_EQ(readFile(dir.File("presets.json")), fileBefore);
  EXPECT_EQ(namesIn(store->List()), std::set<std::string>{"mine"});
  fs::remove(dir.File("presets.json.tmp"));
  EXPECT_EQ(runPut(store, "a", bodyOf("user", 2), false).status, 200u);
}

// A file of `users` user presets "u0000"... and `autos` automatic ones
// "a0000"... (savedAt rising with the number), then the `extra` entries.
std::string presetsFile(int users, int autos, const std::string& extra = "") {
  std::string out = R"({"presets":[)";
  auto entry = [](const std::string& name, const char* kind, int savedAt, int volume) {
    return R"({"name":")" + name + R"(","kind":")" + kind + R"(","deviceCode":6,"savedAt":)" +
           std::to_string(savedAt) + R"(,"source":{"screenId":1},"fields":{"Volume":)" + std::to_string(volume) + "}}";
  };
  bool first = true;
  auto add = [&](const std::string& e) {
    out += (first ? "" : ",") + e;
    first = false;
  };
  for (int i = 0; i < users; ++i) add(entry(fmt::format("u{:04}", i), "user", 1, 1));
  for (int i = 0; i < autos; ++i) add(entry(fmt::format("a{:04}", i), "auto", 1000 + i, 1));
  if (!extra.empty()) add(extra);
  return out + "]}";
}

// users and autos are the counts expected after loading.
struct LoadCase {
  const char* name;
  std::string file;
  std::size_t users;
  std::size_t autos;
  std::vector<std::string> absent;  // names left out
  std::string why;                  // part of the ERROR line
};

class PresetLoadTest : public testing::TestWithParam<LoadCase> {};

// What is left out is kept aside once, with an ERROR line saying what; the
// file then holds what loaded, so a second start keeps nothing aside.
TEST_P(PresetLoadTest, AppliesTheBoundsOnceAndKeepsTheFileAside) {
  const auto& c = GetParam();
  TempDir dir;
  const auto path = dir.File("presets.json");
  std::ofstream(path) << c.file;
  std::vector<std::string> errors;
  zlog::Logger.Configure({.threshold = zlog::Level::Debug, .sink = [&](std::string_view line) {
                            if (line.find("\tERROR\t") != std::string_view::npos) errors.emplace_back(line);
                            return true;
                          }});
  auto store = NewPresetStore(path);
  auto again = NewPresetStore(path);
  zlog::Logger.Configure({});

  std::size_t users = 0, autos = 0;
  std::set<std::string> names;
  for (const auto& p : again->List()) {
    (p.at("kind") == "auto" ? autos : users)++;
    names.insert(std::string(p.at("name").as_string()));
  }
  EXPECT_EQ(users, c.users);
  EXPECT_EQ(autos, c.autos);
  for (const auto& gone : c.absent) EXPECT_FALSE(names.contains(gone)) << gone;
  EXPECT_EQ(again->List(), store->List());

  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().filename().string().starts_with("presets.json.broken-")) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u) << "kept aside at every start";
  EXPECT_EQ(readFile(kept[0]), c.file);
  ASSERT_EQ(errors.size(), 1u);
  // Serializing escapes the text as the log line does, turning each quote into \" inside outer
  // quotes, and substr drops the outer quotes.
  const std::string why = json::serialize(json::value(c.why));  // as the log line escapes it
  EXPECT_NE(errors[0].find(why.substr(1, why.size() - 2)), std::string::npos) << errors[0];
}

// A second "u0001" with code 2; the one from presetsFile has code 6.
const std::string kDuplicate =
    R"({"name":"u0001","kind":"user","deviceCode":2,"savedAt":9,"source":{"screenId":1},"fields":{"Volume":2}})";

// 502 user presets keep 500, and the message names entry 501, "u0500", the first beyond. 53
// automatic presets without an operation count as 53 operations, so the three oldest, "a0000" to
// "a0002", are dropped. A file that is not JSON loads nothing and is still kept aside.
INSTANTIATE_TEST_SUITE_P(
    Files, PresetLoadTest,
    testing::Values(
        LoadCase{"too_many_user_presets", presetsFile(502, 0), 500, 0, {"u0500", "u0501"},
                 "preset 501 of the file: \"u0500\" is beyond the 500 presets kept"},
        LoadCase{"too_many_automatic_presets", presetsFile(1, 53), 1, 50, {"a0000", "a0001", "a0002"},
                 "\"a0002\" is older than the 50 operations kept for undo"},
        LoadCase{"second_preset_of_a_name", presetsFile(3, 0, kDuplicate), 3, 0, {},
                 "preset 4 of the file: a second preset named \"u0001\""},
        LoadCase{"not_json", "{\"presets\":[", 0, 0, {}, "incomplete JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

// Of two presets of one name, the first in the file stays: only code 6 is listed.
TEST(PresetLoadTest, KeepsTheFirstOfTwoPresetsOfOneName) {
  TempDir dir;
  std::ofstream(dir.File("presets.json")) << presetsFile(3, 0, kDuplicate);
  auto store = NewPresetStore(dir.File("presets.json"));
  std::vector<std::int64_t> codes;
  for (const auto& p : store->List())
    if (p.at("name") == "u0001") codes.push_back(p.at("deviceCode").as_int64());
  EXPECT_EQ(codes, std::vector<std::int64_t>{6});
}

}  // namespace
}  // namespace corvane::store
