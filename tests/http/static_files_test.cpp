/*
 * Checks the embedded static-file server's helpers against fixed cases. CleanPath folds any
 * request path into one under the root. StaticApp looks paths up in a table of embedded files and
 * attaches their .gz and .br variants. ChooseCoding picks a representation from an Accept-Encoding
 * header, EtagMatches compares an If-None-Match header weakly, and ContentTypeOf maps extensions
 * to media types. Each parameterized suite turns a case's name into the test name through its last
 * argument, so a failure names its case.
 */
#include "http/static_files.h"

#include <gtest/gtest.h>

namespace corvane::http {
namespace {

struct CleanCase {
  const char* name;
  const char* input;
  const char* expected;
};

class CleanPathTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanPathTest, StaysUnderTheRoot) {
  EXPECT_EQ(CleanPath(GetParam().input), GetParam().expected);
}

// Parent steps above the root are dropped rather than refused, so "/../../etc/passwd" becomes
// "/etc/passwd". Empty segments and trailing slashes vanish and a missing leading slash is added.
// A backslash is an ordinary character, not a separator.
INSTANTIATE_TEST_SUITE_P(
    Paths, CleanPathTest,
    testing::Values(CleanCase{"root", "/", "/"}, CleanCase{"empty", "", "/"},
                    CleanCase{"plain", "/assets/a.js", "/assets/a.js"},
                    CleanCase{"dot", "/./assets/./a.js", "/assets/a.js"},
                    CleanCase{"parent_inside", "/assets/../index.html", "/index.html"},
                    CleanCase{"parent_above_root", "/../../etc/passwd", "/etc/passwd"},
                    CleanCase{"only_parents", "/../..", "/"},
                    CleanCase{"double_slash", "//assets//a.js", "/assets/a.js"},
                    CleanCase{"trailing_slash", "/assets/", "/assets"},
                    CleanCase{"no_leading_slash", "assets/../../x", "/x"},
                    CleanCase{"backslash_is_a_name", "/..\\..\\etc", "/..\\..\\etc"}),
    [](const auto& info) { return std::string(info.param.name); });

// The root holds index.html, /assets holds files but no index, and /docs holds only readme.txt.
const EmbeddedFile kFiles[] = {
    {"/index.html", "<html>"},
    {"/assets/index-abc.js", "js"},
    {"/assets/img/logo.svg", "<svg/>"},
    {"/docs/readme.txt", "text"},
};

TEST(StaticAppTest, FindsFilesAndFolderIndexes) {
  StaticApp app(kFiles);
  ASSERT_TRUE(app.Find("/").has_value());
  // Find reports the stored path of the entry it chose, "/index.html", not the requested "/".
  EXPECT_EQ(app.Find("/")->path, "/index.html");
  EXPECT_EQ(app.Find("/index.html")->data, "<html>");
  EXPECT_EQ(app.Find("/assets/index-abc.js")->data, "js");
  // A folder without index.html is never listed: it names nothing.
  EXPECT_FALSE(app.Find("/assets").has_value());
  EXPECT_FALSE(app.Find("/docs").has_value());
  EXPECT_FALSE(app.Find("/no/such/page").has_value());
  // A path that continues past a file is not found, so a file never stands for a folder.
  EXPECT_FALSE(app.Find("/assets/index-abc.js/x").has_value());
}

struct CodingCase {
  const char* name;
  const char* acceptEncoding;
  bool gzip;    // the file has a gzip variant
  bool brotli;  // and a brotli one
  Coding expected;
};

class ChooseCodingTest : public testing::TestWithParam<CodingCase> {};

TEST_P(ChooseCodingTest, PicksTheBestAcceptedVariant) {
  const auto& c = GetParam();
  EXPECT_EQ(ChooseCoding(c.acceptEncoding, c.gzip, c.brotli), c.expected);
}

// With no header, identity wins. A higher q wins: "br;q=0.5, gzip" gives gzip at 1 over brotli at
// 0.5. At equal weight brotli beats gzip. A q of zero refuses in any decimal form, and names, case
// and spacing are read loosely. "*" covers unlisted codings, "x-gzip" counts as gzip, and identity
// comes back whenever no accepted variant exists.
INSTANTIATE_TEST_SUITE_P(
    Headers, ChooseCodingTest,
    testing::Values(CodingCase{"absent", "", true, true, Coding::Identity},
                    CodingCase{"gzip", "gzip", true, true, Coding::Gzip},
                    CodingCase{"browser_list_prefers_brotli", "gzip, deflate, br, zstd", true, true, Coding::Brotli},
                    CodingCase{"brotli_missing", "gzip, deflate, br", true, false, Coding::Gzip},
                    CodingCase{"gzip_missing", "gzip", false, true, Coding::Identity},
                    CodingCase{"no_variants", "gzip, br", false, false, Coding::Identity},
                    CodingCase{"higher_weight_wins", "br;q=0.5, gzip", true, true, Coding::Gzip},
                    CodingCase{"refused_by_zero", "gzip;q=0", true, true, Coding::Identity},
                    CodingCase{"zero_with_decimals", "br;q=0.000, gzip;q=0.001", true, true, Coding::Gzip},
                    CodingCase{"spaces_and_case", " GZip ; Q = 0.7 ,  identity;q=0.2", true, false, Coding::Gzip},
                    CodingCase{"identity_weighted_above", "gzip;q=0.5, identity", true, true, Coding::Identity},
                    CodingCase{"identity_only", "identity", true, true, Coding::Identity},
                    CodingCase{"unknown_only", "deflate, zstd", true, true, Coding::Identity},
                    CodingCase{"star", "*", true, true, Coding::Brotli},
                    CodingCase{"star_refused", "*;q=0", true, true, Coding::Identity},
                    CodingCase{"star_but_not_brotli", "br;q=0, *", true, true, Coding::Gzip},
                    CodingCase{"x_gzip", "x-gzip", true, true, Coding::Gzip},
                    CodingCase{"everything_refused", "identity;q=0, *;q=0", true, true, Coding::Identity}),
    [](const auto& info) { return std::string(info.param.name); });

struct EtagCase {
  const char* name;
  const char* ifNoneMatch;
  bool matches;
};

class EtagMatchTest : public testing::TestWithParam<EtagCase> {};

TEST_P(EtagMatchTest, ComparesWeakly) {
  // Every case is compared with the quoted tag "abc", the form StaticApp gives its tags.
  EXPECT_EQ(EtagMatches(GetParam().ifNoneMatch, "\"abc\""), GetParam().matches);
}

// A W/ prefix still matches, a list matches if any member does, and "*" matches anything. A bare
// unquoted value, an empty header or another representation's tag such as "abc-gz" does not.
INSTANTIATE_TEST_SUITE_P(
    Headers, EtagMatchTest,
    testing::Values(EtagCase{"same", "\"abc\"", true}, EtagCase{"weak_form", "W/\"abc\"", true},
                    EtagCase{"in_a_list", "\"x\", \"abc\"", true}, EtagCase{"star", "*", true},
                    EtagCase{"other", "\"abd\"", false}, EtagCase{"unquoted", "abc", false},
                    EtagCase{"other_representation", "\"abc-gz\"", false}, EtagCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// index.html has both variants, a.js only gzip, and orphan.txt.gz has no uncompressed original.
const EmbeddedFile kPacked[] = {
    {"/index.html", "<html>"},
    {"/index.html.br", "BR"},
    {"/index.html.gz", "GZ"},
    {"/assets/a.js", "js"},
    {"/assets/a.js.gz", "jsGZ"},
    {"/orphan.txt.gz", "only this"},
};

TEST(StaticAppTest, VariantsBelongToTheirFile) {
  StaticApp app(kPacked);
  // Resolve returns the merged entry, or null when nothing is served at that path.
  const StaticFile* index = app.Resolve("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->data, "<html>");
  EXPECT_EQ(index->gzip, "GZ");
  EXPECT_EQ(index->brotli, "BR");
  const StaticFile* script = app.Resolve("/assets/a.js");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->gzip, "jsGZ");
  EXPECT_EQ(script->brotli, "");
  // A variant is no file of its own; one without its original is.
  EXPECT_EQ(app.Resolve("/index.html.gz"), nullptr);
  EXPECT_EQ(app.Resolve("/assets/a.js.gz"), nullptr);
  ASSERT_NE(app.Resolve("/orphan.txt.gz"), nullptr);
  EXPECT_EQ(app.Resolve("/orphan.txt.gz")->data, "only this");
  // Validators: quoted, one per representation, and they follow the content.
  EXPECT_EQ(index->etag.front(), '"');
  EXPECT_EQ(index->etag.back(), '"');
  EXPECT_NE(index->etag, index->etagGzip);
  EXPECT_NE(index->etag, index->etagBrotli);
  EXPECT_NE(index->etag, script->etag);
  const EmbeddedFile changed[] = {{"/index.html", "<html> "}};
  // The tag depends on the content alone: one extra byte changes it, and a separate StaticApp over
  // the same table gives the same tag.
  EXPECT_NE(StaticApp(changed).Resolve("/")->etag, index->etag);
  EXPECT_EQ(StaticApp(kPacked).Resolve("/")->etag, index->etag);
}

TEST(StaticAppTest, ContentTypesByExtension) {
  EXPECT_EQ(ContentTypeOf("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("/a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("/a.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeOf("/favicon.ico"), "image/x-icon");
  EXPECT_EQ(ContentTypeOf("/bg.jpg"), "image/jpeg");
  // Extension matching is case-sensitive, so ".SVG" falls back to the generic type.
  EXPECT_EQ(ContentTypeOf("/a.SVG"), "application/octet-stream");
  // Only a dot in the last segment counts; the one in the folder name "dir.v1" is ignored.
  EXPECT_EQ(ContentTypeOf("/dir.v1/file"), "application/octet-stream");
}

}  // namespace
}  // namespace corvane::http
