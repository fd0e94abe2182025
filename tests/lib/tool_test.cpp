/*
 * Checks Exists against paths under a fresh temporary folder: a file, a folder, missing entries, a
 * path below a file, a dangling link and a two-link loop. SetUp builds the tree anew for each case
 * and TearDown removes it. Each case's name labels both its test and its failure output.
 */
#include "lib/tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;

struct ExistsCase {
  std::string name;
  std::string path;  // below a fresh folder holding file, dir, dangling and loop links
  bool exists;
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.name; }

class ExistsTest : public ::testing::TestWithParam<ExistsCase> {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/corvane-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::ofstream(root_ / "file") << "x";
    fs::create_directory(root_ / "dir");
    // Nothing named gone is ever made, so this link dangles.
    fs::create_symlink(root_ / "gone", root_ / "dangling");
    // The pair of links point at each other, so following either fails with a loop error rather
    // than not-found.
    fs::create_symlink(root_ / "loop2", root_ / "loop1");
    fs::create_symlink(root_ / "loop1", root_ / "loop2");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_P(ExistsTest, FalseOnlyWhenNothingIsThere) {
  const ExistsCase& c = GetParam();
  EXPECT_EQ(Exists((root_ / c.path).string()), c.exists);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ExistsTest,
    ::testing::Values(ExistsCase{"File", "file", true}, ExistsCase{"Folder", "dir", true},
                      ExistsCase{"Missing", "missing", false},
                      ExistsCase{"MissingInMissingFolder", "none/labels.json", false},
                      ExistsCase{"BelowAFile", "file/labels.json", false},
                      ExistsCase{"DanglingLink", "dangling", false},
                      // Errors other than "not there" count as existing.
                      ExistsCase{"LinkLoop", "loop1", true},
                      ExistsCase{"NameTooLong", std::string(300, 'n'), true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::lib
