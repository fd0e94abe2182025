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

const EmbeddedFile kFiles[] = {
    {"/index.html", "<html>"},
    {"/assets/index-abc.js", "js"},
    {"/assets/img/logo.svg", "<svg/>"},
    {"/docs/readme.txt", "text"},
};

TEST(StaticAppTest, FindsFilesAndFolderIndexes) {
  StaticApp app(kFiles);
  ASSERT_TRUE(app.Find("/").has_value());
  EXPECT_EQ(app.Find("/")->path, "/index.html");
  EXPECT_EQ(app.Find("/index.html")->data, "<html>");
  EXPECT_EQ(app.Find("/assets/index-abc.js")->data, "js");
  // A folder without index.html is never listed: it names nothing.
  EXPECT_FALSE(app.Find("/assets").has_value());
  EXPECT_FALSE(app.Find("/docs").has_value());
  EXPECT_FALSE(app.Find("/no/such/page").has_value());
  EXPECT_FALSE(app.Find("/assets/index-abc.js/x").has_value());
}

TEST(StaticAppTest, ContentTypesByExtension) {
  EXPECT_EQ(ContentTypeOf("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("/a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("/a.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeOf("/favicon.ico"), "image/x-icon");
  EXPECT_EQ(ContentTypeOf("/bg.jpg"), "image/jpeg");
  EXPECT_EQ(ContentTypeOf("/a.SVG"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("/dir.v1/file"), "application/octet-stream");
}

}  // namespace
}  // namespace corvane::http
