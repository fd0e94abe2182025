/*
 * Tests the label store: how it encodes and decodes the labels file, how it loads and saves that
 * file on disk, and the HTTP handlers that read and set labels. Disk tests run in a fresh
 * temporary folder that LabelsDir removes afterwards. Tests that check logging capture the
 * logger's lines through LogLines, and handler tests run one coroutine to completion through
 * runHandler. A store file that fails to decode must be copied aside under a timestamped name
 * before any save may replace it, and a save that fails must leave the old file unchanged.
 */
#include "store/storage.h"

#include "zlog/zlog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace corvane::store {
namespace {
namespace fs = std::filesystem;
namespace net = boost::asio;

class LabelsDir {
 public:
  LabelsDir() {
    char tmpl[] = "/tmp/corvane-storage-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~LabelsDir() {
    std::error_code ec;
    // Owner rights are restored before removal, because one test leaves the folder read and
    // execute only, and remove_all could not delete its entries then.
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string readLabelsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // caller reads the file.
  std::ofstream(path, std::ios::binary) << content;
}

TEST(LabelFileFormatTest, CompactSortedAndHtmlSafe) {
  StorageST store("unused");
  // An empty store encodes as a bare "{}", with no empty "labels" member.
  EXPECT_EQ(store.Encode(), "{}");
  store.Update("b", "2");
  store.Update("a", "1");
  store.Update("tag", "<b>&\"q\"\n\x01");
  EXPECT_EQ(store.Encode(),
            "{\"labels\":{\"a\":\"1\",\"b\":\"2\",\"tag\":\"\\u003cb\\u003e\\u0026\\\"q\\\"\\n\\u0001\"}}");
}

TEST(LabelFileFormatTest, InvalidUtf8IsReplacedNotLost) {
  StorageST store("unused");
  store.Update("k", "ok\xff");
  store.Update("\xc3\xa9t\xc3\xa9", "caf\xc3\xa9");
  EXPECT_EQ(store.Encode(), "{\"labels\":{\"k\":\"ok\\ufffd\",\"\xc3\xa9t\xc3\xa9\":\"caf\xc3\xa9\"}}");
}

// One Decode case: name becomes the test's name, file is the text decoded, labels the map expected
// afterwards, and error whether Decode must return a message.
struct LabelLoadCase {
  const char* name;
  const char* file;
  std::map<std::string, std::string> labels;
  bool error;
};

class LabelLoadTest : public testing::TestWithParam<LabelLoadCase> {};

TEST_P(LabelLoadTest, Decodes) {
  StorageST store("unused");
  auto err = store.Decode(GetParam().file);
  // Decode returns a message on failure; it is printed when the expectation fails.
  EXPECT_EQ(err.has_value(), GetParam().error) << err.value_or("");
  EXPECT_EQ(store.Labels(), GetParam().labels);
}

// The "labels" member is matched in any letter case. Members that are not strings are skipped, and
// null is taken as empty, but a top level or "labels" value of the wrong kind is an error.
INSTANTIATE_TEST_SUITE_P(
    Files, LabelLoadTest,
    testing::Values(
        LabelLoadCase{"two_entries", R"({"labels":{"b":"2","a":"1"}})", {{"a", "1"}, {"b", "2"}}, false},
        LabelLoadCase{"key_any_case", R"({"LaBeLs":{"a":"1"}})", {{"a", "1"}}, false},
        LabelLoadCase{"other_members_ignored", R"({"x":1,"labels":{"a":"1"}})", {{"a", "1"}}, false},
        LabelLoadCase{"wrong_kind_skipped", R"({"labels":{"a":1,"b":"2","c":null,"d":["x"]}})", {{"b", "2"}}, false},
        LabelLoadCase{"escaped_html", R"({"labels":{"a":"\u003cx\u003e"}})", {{"a", "<x>"}}, false},
        LabelLoadCase{"empty_object", "{}", {}, false},
        LabelLoadCase{"null_document", "null", {}, false},
        LabelLoadCase{"null_labels", R"({"labels":null})", {}, false},
        LabelLoadCase{"empty_file", "", {}, true},
        LabelLoadCase{"not_json", "this is not json", {}, true},
        LabelLoadCase{"truncated", R"({"labels":{"a":"1")", {}, true},
        LabelLoadCase{"array_document", "[1,2]", {}, true},
        LabelLoadCase{"labels_not_object", R"({"labels":"x"})", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LabelStoreTest, MissingFileIsCreatedEmpty) {
  LabelsDir dir;
  auto path = dir.File("labels.json");
  auto store = NewStorageCore(path);
  EXPECT_TRUE(store->Labels().empty());
  // A missing file is written at once as "{}".
  EXPECT_EQ(readLabelsFile(path), "{}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(LabelStoreTest, LoadsThenSavesSortedWithoutLeftovers) {
  LabelsDir dir;
  auto path = dir.File("labels.json");
  writeFile(path, R"({"labels":{"b":"2","a":"1"}})");
  auto store = NewStorageCore(path);
  store->Update("a", "3");
  ASSERT_FALSE(store->SaveDisk().has_value());
  EXPECT_EQ(readLabelsFile(path), R"({"labels":{"a":"3","b":"2"}})");
  // Only labels.json remains in the folder, so the save left no other file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1);
}

// Captures the logger's lines for one test.
class LogLines {
 public:
  LogLines() {
    // The sink captures this, so the destructor must unhook it before the object is gone; the
    // mutex guards lines_ against calls from other threads.
    zlog::Logger.Configure({.threshold = zlog::Level::Debug, .sink = [this](std::string_view line) {
                              std::lock_guard lock(mutex_);
                              lines_.emplace_back(line);
                              return true;
                            }});
  }
  // Empty options put the logger back in its default state, so later tests do not write into a
  // destroyed object.
  ~LogLines() { zlog::Logger.Configure({}); }
  std::vector<std::string> Errors() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find("\tERROR\t") != std::string::npos) out.push_back(l);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The files in `dir` whose names start with `prefix`.
std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(e.path().string());
  }
  // Directory iteration order is unspecified; sorting makes results comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LabelStoreTest, BrokenFileIsKeptAsideBeforeTheNextSaveReplacesIt) {
  LabelsDir dir;
  LogLines log;
  auto path = dir.File("labels.json");
  writeFile(path, "{corrupt");
  // The timestamp in the copy's name may fall in either second around the load, so both are
  // accepted.
  const std::time_t before = std::time(nullptr);
  auto store = NewStorageCore(path);
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(store->Labels().empty());

  auto kept = filesStartingWith(dir.Path(), "labels.json.broken-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0] == BrokenFileName(path, before) || kept[0] == BrokenFileName(path, after)) << kept[0];
  EXPECT_EQ(readLabelsFile(kept[0]), "{corrupt");
  bool named = false;
  for (const auto& line : log.Errors())
    named |= line.find(path + "\"") != std::string::npos && line.find(kept[0]) != std::string::npos;
  EXPECT_TRUE(named) << "no ERROR line names both files";

  store->Update("a", "1");
  // An empty optional means the save succeeded.
  ASSERT_FALSE(store->SaveDisk());
  EXPECT_EQ(readLabelsFile(path), R"({"labels":{"a":"1"}})");
  EXPECT_EQ(readLabelsFile(kept[0]), "{corrupt");
}

TEST(LabelStoreTest, BrokenFileNameSaysWhen) {
  const char* tz = std::getenv("TZ");
  // The value is copied first because setenv may invalidate the pointer getenv returned.
  std::string saved = tz ? tz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The expected name holds only in UTC, so TZ is pinned here and restored afterwards for the
  // tests that follow.
  EXPECT_EQ(BrokenFileName("/data/storage/labels.json", 1718107205), "/data/storage/labels.json.broken-20240611-120005");
  if (tz) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(LabelStoreTest, AnEarlierBrokenFileOfTheSameSecondIsNotOverwritten) {
  LabelsDir dir;
  LogLines quiet;
  auto path = dir.File("labels.json");
  const std::time_t now = std::time(nullptr);
  // Copies are planted for the three seconds the load may run in. Each must survive, and exactly
  // one new copy with the broken content must appear.
  for (std::time_t t = now; t <= now + 2; ++t) writeFile(BrokenFileName(path, t), "earlier");
  writeFile(path, "[1,");
  // The store is discarded at once; only its effect on disk matters.
  NewStorageCore(path);
  auto kept = filesStartingWith(dir.Path(), "labels.json.broken-");
  int earlier = 0, latest = 0;
  // Files are counted by content, so the planted copies and the new one are told apart.
  for (const auto& f : kept) (readLabelsFile(f) == "earlier" ? earlier : latest) += 1;
  EXPECT_EQ(earlier, 3);
  EXPECT_EQ(latest, 1);
}

TEST(LabelStoreTest, ValidFilesAreNotKeptAside) {
  LabelsDir dir;
  // Each text decodes without error, including null and a document without "labels".
  for (const char* text : {R"({"labels":{"a":"1"}})", "{}", "null", R"({"other":1})"}) {
    writeFile(dir.File("labels.json"), text);
    NewStorageCore(dir.File("labels.json"));
  }
  EXPECT_TRUE(filesStartingWith(dir.Path(), "labels.json.broken").empty());
}

// A name too long for the file system leaves no way to keep the file aside:
// then nothing may replace it.
TEST(LabelStoreTest, BrokenFileThatCannotBeKeptAsideIsNeverReplaced) {
  LabelsDir dir;
  LogLines log;
  // The broken name adds ".broken-" plus a 15-character stamp: 250 + 23 = 273 bytes, beyond the
  // usual 255-byte name limit.
  auto path = dir.File(std::string(250, 'l'));
  writeFile(path, "{corrupt");
  auto store = NewStorageCore(path);
  EXPECT_FALSE(log.Errors().empty());
  store->Update("a", "1");
  EXPECT_TRUE(store->SaveDisk().has_value());
  EXPECT_EQ(readLabelsFile(path), "{corrupt");
}

TEST(LabelStoreTest, UnwritableFolderKeepsTheChangeInMemoryAndTheOldFile) {
  // Root ignores permission bits, so the save would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  LabelsDir dir;
  auto path = dir.File("labels.json");
  writeFile(path, R"({"labels":{"a":"1"}})");
  auto store = NewStorageCore(path);
  // With no write right on the folder, no file in it can be created or replaced.
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  store->Update("b", "2");
  EXPECT_TRUE(store->SaveDisk().has_value());
  // The failed save still keeps the update in memory.
  EXPECT_EQ(store->Labels().size(), 2u);
  EXPECT_EQ(readLabelsFile(path), R"({"labels":{"a":"1"}})");
}

TEST(LabelStoreTest, SaveIntoMissingFolderFailsCleanly) {
  LabelsDir dir;
  // The "gone" folder is never created, so saving has nowhere to write.
  StorageST store(dir.File("gone/labels.json"));
  store.Update("a", "1");
  EXPECT_TRUE(store.SaveDisk().has_value());
  EXPECT_EQ(store.Labels().size(), 1u);
}

http::Context runHandler(const http::Handler& handler, std::string query) {
  http::Context ctx;
  ctx.query = std::move(query);
  net::io_context ioc;
  // The completion fails the test if the coroutine threw; run() returns once it has finished.
  net::co_spawn(ioc, handler(ctx), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  ioc.run();
  return ctx;
}

TEST(LabelRoutesTest, PostSetsOneEntryAndGetReturnsTheMap) {
  LabelsDir dir;
  auto path = dir.File("labels.json");
  auto store = NewStorageCore(path);
  auto post = updateLabelHandler(store);

  EXPECT_EQ(runHandler(post, "key=a&value=1").res.body(), "{\"message\":\"OK\"}\n");
  runHandler(post, "key=a&value=2");
  runHandler(post, "");  // no parameters: the empty key gets the empty value
  // Both "+" and %20 decode to a space, and %3C and %3E to angle brackets.
  runHandler(post, "key=10.0.0.7&value=Studio+A%20%3Cleft%3E");
  EXPECT_EQ(readLabelsFile(path), R"({"labels":{"":"","10.0.0.7":"Studio A \u003cleft\u003e","a":"2"}})");

  auto got = runHandler(getLabelHandler(store), "");
  EXPECT_EQ(got.res.result_int(), 200u);
  // The GET body carries the value with raw angle brackets, unlike the file.
  EXPECT_EQ(got.res.body(), "{\"data\":{\"\":\"\",\"10.0.0.7\":\"Studio A <left>\",\"a\":\"2\"},\"message\":\"OK\"}\n");
}

// "OK" only once the label is on disk: a save that fails (here into a folder
// that is gone) answers 500 with the system's text.
TEST(LabelRoutesTest, PostThatCannotBeSavedIs500AndTheFileStaysAsItWas) {
  LabelsDir dir;
  auto path = dir.File("labels.json");
  writeFile(path, R"({"labels":{"a":"1"}})");
  auto store = NewStorageCore(path);
  auto post = updateLabelHandler(store);
  // A store that may not replace its file fails every save, also for root.
  store->BlockSaves("labels file cannot be replaced");
  auto failed = runHandler(post, "key=b&value=2");
  EXPECT_EQ(failed.res.result_int(), 500u);
  EXPECT_EQ(failed.res.body(), "{\"message\":\"labels file cannot be replaced\"}\n");
  EXPECT_EQ(readLabelsFile(path), R"({"labels":{"a":"1"}})");

  StorageST gone(dir.File("gone/labels.json"));
  // The no-op deleter lets the handler share a stack object without freeing it; gone outlives the
  // call.
  auto missing = runHandler(updateLabelHandler(std::shared_ptr<StorageST>(&gone, [](StorageST*) {})), "key=a&value=1");
  EXPECT_EQ(missing.res.result_int(), 500u);
  // The body carries the system's error text.
  EXPECT_NE(missing.res.body().find("No such file or directory"), std::string::npos) << missing.res.body();
}

struct LabelBoundCase {
  std::string name;
  std::string query;
  int status;
  std::string message;
};

// gtest prints a parameter with this, so failures show the case name, not the long query.
void PrintTo(const LabelBoundCase& c, std::ostream* os) { *os << c.name; }

class LabelBoundTest : public ::testing::TestWithParam<LabelBoundCase> {};

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_P(LabelBoundTest, Decides) {
  LabelsDir dir;
  auto path = dir.File("labels.json");
  auto store = NewStorageCore(path);
  auto post = updateLabelHandler(store);
  std::string before = readLabelsFile(path);
  auto ctx = runHandler(post, GetParam().query);
  EXPECT_EQ(ctx.res.result_int(), static_cast<unsigned>(GetParam().status));
  EXPECT_EQ(ctx.res.body(), "{\"message\":\"" + GetParam().message + "\"}\n");
  // The file was "{}" before; a refused request must change neither the file nor memory.
  if (GetParam().status != 200) {
    EXPECT_EQ(readLabelsFile(path), before);
    EXPECT_TRUE(store->Labels().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, LabelBoundTest,
    ::testing::Values(
        LabelBoundCase{"KeyAtTheLimit", "key=" + std::string(256, 'k') + "&value=v", 200, "OK"},
        LabelBoundCase{"ValueAtTheLimitInCharacters", "key=k&value=" + repeat("%C3%A9", 256), 200, "OK"},
        LabelBoundCase{"KeyOverTheLimit", "key=" + std::string(257, 'k') + "&value=v", 400,
                       "label key is longer than 256 characters"},
        LabelBoundCase{"ValueOverTheLimit", "key=k&value=" + std::string(257, 'v'), 400,
                       "label is longer than 256 characters"},
        LabelBoundCase{"ValueOverTheLimitInCharacters", "key=k&value=" + repeat("%E6%97%A5", 257), 400,
                       "label is longer than 256 characters"}),
    [](const auto& info) { return info.param.name; });

TEST(LabelBoundTest, NewKeysStopAtTheCountLimitExistingOnesStillChange) {
  LabelsDir dir;
  auto path = dir.File("labels.json");
  auto store = NewStorageCore(path);
  // The store is filled directly, bypassing the handler, then saved so the file holds every entry.
  for (std::size_t i = 0; i < kLabelCountLimit; ++i) store->Update("k" + std::to_string(i), "v");
  ASSERT_FALSE(store->SaveDisk().has_value());
  std::string before = readLabelsFile(path);
  auto post = updateLabelHandler(store);
  auto refused = runHandler(post, "key=one-more&value=v");
  EXPECT_EQ(refused.res.result_int(), 400u);
  // A new key beyond the count limit is refused with 400, and nothing is saved.
  EXPECT_EQ(refused.res.body(), "{\"message\":\"at most 4000 labels are kept\"}\n");
  EXPECT_EQ(readLabelsFile(path), before);
  EXPECT_EQ(store->Labels().size(), kLabelCountLimit);
  // An existing key may still change while the store is full.
  EXPECT_EQ(runHandler(post, "key=k7&value=changed").res.result_int(), 200u);
  EXPECT_EQ(store->Labels().at("k7"), "changed");
}

TEST(LabelRoutesTest, GetOnEmptyStoreGivesEmptyData) {
  LabelsDir dir;
  auto store = NewStorageCore(dir.File("labels.json"));
  // An empty store still answers with a "data" object, empty.
  EXPECT_EQ(runHandler(getLabelHandler(store), "").res.body(), "{\"data\":{},\"message\":\"OK\"}\n");
}

}  // namespace
}  // namespace corvane::store
