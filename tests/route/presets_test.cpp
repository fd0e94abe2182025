/*
 * Tests the preset routes and the store behind them. Each route handler runs as a coroutine on a
 * fresh io_context with a bare http::Context, and its reply body is parsed as JSON. NewPresetStore
 * works over a file in a temporary directory, and tests read that file back to see what was saved.
 * Parameterized cases require that every bad name or body gets a 400 with a message saying why,
 * and leaves the store and its file empty. The store tests cover the trimming of automatic
 * presets, the cap on user presets, and the handling of a file with one bad entry.
 */
#include "route/presets.h"

#include "route/storage.h"
#include "zlog/zlog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace corvane::route {
namespace {
namespace fs = std::filesystem;
namespace json = boost::json;
namespace net = boost::asio;

// mkdtemp fills in the XXXXXX of the template in place, and path_ copies the result. The
// destructor removes the whole tree, taking any error into an error_code rather than throwing.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/corvane-presets-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Binary mode keeps the bytes exact, so the comparisons against file text are byte for byte.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A body that passes every check. It has code 2, a source with screenId 1, and fields holding a
// plain number, an object and a list.
constexpr const char* kGood =
    R"({"deviceCode":2,"source":{"identity":"10.0.0.2","label":"Cam 1","screenId":1,"deviceId":1},)"
    R"("fields":{"Brightness":40,"UMDEN":{"UMD 1":1},"UMDData":[65,66,0]}})";

struct Reply {
  unsigned status;
  json::value body;
};

// The name is passed still percent-encoded, as it comes from the path, and the handler decodes it.
// The completion handler fails the test if an exception escaped. ioc.run() returns only once the
// coroutine has finished, so the response is complete when its body is parsed.
Reply run(const http::ParamHandler& handler, const std::string& name, std::string body = "") {
  http::Context ctx;
  ctx.req.body() = std::move(body);
  net::io_context ioc;
  net::co_spawn(ioc, handler(ctx, name), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  return {ctx.res.result_int(), json::parse(ctx.res.body())};
}

// Overload for handlers that take no path parameter, such as the list route.
Reply run(const http::Handler& handler) {
  http::Context ctx;
  net::io_context ioc;
  net::co_spawn(ioc, handler(ctx), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  return {ctx.res.result_int(), json::parse(ctx.res.body())};
}

std::string messageOf(const Reply& r) { return std::string(r.body.at("message").as_string()); }

// A new store writes the empty form of the file at once. The put reply echoes the stored preset
// with the values the store supplies: kind user, an empty ip in source, and a savedAt above
// 1'700'000'000'000.
TEST(PresetRoutesTest, PutStoresGetListsDeleteRemoves) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  EXPECT_EQ(readFile(dir.File("presets.json")), R"({"presets":[]})");

  auto put = run(putPresetHandler(store), "House%20look", kGood);
  ASSERT_EQ(put.status, 200u) << messageOf(put);
  const auto& stored = put.body.at("data").as_object();
  EXPECT_EQ(stored.at("name"), "House look");
  EXPECT_EQ(stored.at("kind"), "user");
  EXPECT_EQ(stored.at("deviceCode"), 2);
  EXPECT_GT(stored.at("savedAt").as_int64(), 1'700'000'000'000);
  // The source comes back re-serialized in a fixed key order, with ip added and label kept.
  EXPECT_EQ(json::serialize(stored.at("source")),
            R"({"identity":"10.0.0.2","label":"Cam 1","ip":"","screenId":1,"deviceId":1})");
  EXPECT_EQ(json::serialize(stored.at("fields")), R"({"Brightness":40,"UMDEN":{"UMD 1":1},"UMDData":[65,66,0]})");

  // Saved before the answer, and the file loads back the same.
  auto again = NewPresetStore(dir.File("presets.json"));
  // A second store loaded from the same file lists the same preset, which shows the put was
  // written before it answered.
  auto list = run(getPresetsHandler(again));
  ASSERT_EQ(list.body.at("data").as_array().size(), 1u);
  EXPECT_EQ(list.body.at("data").as_array()[0], put.body.at("data"));

  // A second delete of the same name gives 404, and its message holds the decoded name. The file
  // is back to an empty list afterwards.
  EXPECT_EQ(run(deletePresetHandler(again), "House%20look").status, 200u);
  auto missing = run(deletePresetHandler(again), "House%20look");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(messageOf(missing), "no preset named \"House look\"");
  EXPECT_EQ(readFile(dir.File("presets.json")), R"({"presets":[]})");
}

// name becomes the gtest case suffix; presetName is given as it would appear in the URL path,
// percent-encoded.
struct BadCase {
  const char* name;
  std::string presetName;
  std::string body;
  std::string message;
};

class PresetPutRefusesTest : public testing::TestWithParam<BadCase> {};

// Besides the 400 and the message, a refusal must leave nothing behind: the store is empty and the
// file keeps its initial text.
TEST_P(PresetPutRefusesTest, With400AndAMessageThatSaysWhy) {
  TempDir dir;
  auto store = NewPresetStore(dir.File("presets.json"));
  auto reply = run(putPresetHandler(store), GetParam().presetName, GetParam().body);
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(messageOf(reply), GetParam().message);
  EXPECT_TRUE(store->List().empty());
  EXPECT_EQ(readFile(dir.File("presets.json")), R"({"presets":[]})");
}

// Builds a body that is valid apart from the fields given and, optionally, the device code. Its
// source has identity "a" and screenId 2.
std::string withFields(const std::string& fields, int code = 2) {
  return R"({"deviceCode":)" + std::to_string(code) + R"(,"source":{"identity":"a","screenId":2},"fields":)" +
         fields + "}";
}

// listOf(3) gives "[0,0,0]"; any n below 2 gives "[0]".
std::string listOf(int n) {
  std::string out = "[0";
  for (int i = 1; i < n; ++i) out += ",0";
  return out + "]";
}

// manyFields(2) gives {"f0":1,"f1":1}.
std::string manyFields(int n) {
  std::string out = "{";
  for (int i = 0; i < n; ++i) out += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":1";
  return out + "}";
}

// The name cases use kGood, so only the name is at fault; the body cases use the name "p". Each
// limit is passed by one: 65 name characters against 64, 65 list values, 201 fields. For the
// oversized case, withFields("{\"a\":1}") is 72 bytes, and 72 + 16384 spaces = 16456, the size in
// the message.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PresetPutRefusesTest,
    testing::Values(
        BadCase{"name_too_long", std::string(65, 'n'), kGood, "a preset name must be 1 to 64 characters"},
        BadCase{"name_with_slash", "a%2Fb", kGood, "a preset name must not hold \"/\" or \"\\\""},
        BadCase{"name_with_control", "a%0Ab", kGood, "a preset name must not hold control characters"},
        BadCase{"name_blank_at_end", "a%20", kGood, "a preset name must not begin or end with a blank"},
        BadCase{"name_bad_escape", "a%zz", kGood, "a preset name must be percent-encoded UTF-8 text"},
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

// Builds a preset through CheckPreset directly, with code 6, screenId 1 and one field. If
// CheckPreset refuses it, std::get throws and the test fails.
json::object preset(const std::string& name, const std::string& kind, std::int64_t savedAt) {
  auto p = CheckPreset(name, json::parse(R"({"kind":")" + kind + R"(","deviceCode":6,"source":{"screenId":1},"fields":{"Volume":3}})"), savedAt);
  return std::get<json::object>(p);
}

// Put returns an empty optional on success. The automatic presets get rising savedAt values (1000,
// 1001, …) but falling names (auto 100, auto 99, …). Losing auto 100, 99 and 98 while keeping auto
// 97 therefore shows the trim goes by savedAt, not by name.
TEST(PresetStoreTest, KeepsOnlyTheNewestAutomaticPresets) {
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

// Once kUserPresetsMax user presets exist (500, per the message), a new name is refused. Replacing
// an existing name is still accepted, and so is an automatic preset.
TEST(PresetStoreTest, RefusesAUserPresetBeyondTheMostKeptButReplacesOne) {
  PresetStore store("unused");
  for (std::size_t i = 0; i < kUserPresetsMax; ++i) ASSERT_FALSE(store.Put(preset("p" + std::to_string(i), "user", 1)));
  auto err = store.Put(preset("one more", "user", 2));
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "there are 500 presets already, the most kept; delete one first");
  EXPECT_FALSE(store.Put(preset("p0", "user", 3)));
  EXPECT_FALSE(store.Put(preset("undo", "auto", 3)));
}

// The logger's sink collects only ERROR lines while the store loads, and is reset right after. The
// second entry has the unknown code 99. It is dropped, the first still loads, and one error line
// names both the copy's path and "preset 2".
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
  std::ofstream(path) << broken;
  // The broken copy must hold the original text byte for byte.
  auto store = NewPresetStore(path);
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

// An empty list, an object without "presets", and null all load without a copy being set aside.
// The directory ends up holding presets.json alone.
TEST(PresetStoreTest, ValidFileIsNotKeptAside) {
  TempDir dir;
  for (const char* text : {R"({"presets":[]})", "{}", "null"}) {
    std::ofstream(dir.File("presets.json")) << text;
    NewPresetStore(dir.File("presets.json"));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace corvane::route
