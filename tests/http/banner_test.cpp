/*
 * Checks that BannerText(port) gives seven newline-ended lines, each 57 characters wide and framed
 * by '#' rows of '='. The box ends with a localhost link to that port, padded on the right. The
 * ports include 1 and 65535, the shortest and longest numbers.
 */
#include "http/banner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace corvane::http {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class BannerTest : public testing::TestWithParam<int> {};

TEST_P(BannerTest, SevenLinesOfFiftySevenCharacters) {
  std::string text = BannerText(GetParam());
  // getline drops the final newline, so it is checked here before the split.
  ASSERT_EQ(text.back(), '\n');
  auto rows = lines(text);
  ASSERT_EQ(rows.size(), 7u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 57u) << row;
  EXPECT_EQ(rows[0], "#" + std::string(55, '=') + "#");
  EXPECT_EQ(rows[6], rows[0]);
  EXPECT_EQ(rows[1], "# Try opening the following link in the browser." + std::string(7, ' ') + " #");
  EXPECT_EQ(rows[3], "# please enter the link below in the browser and go to. #");
  EXPECT_EQ(rows[4], "# " + std::string(53, '=') + " #");
  std::string link = "->  http://localhost:" + std::to_string(GetParam());
  // The link is padded to 53 columns; for 65535 it is 26 characters, so 27 spaces follow.
  EXPECT_EQ(rows[5], "# " + link + std::string(53 - link.size(), ' ') + " #");
}

INSTANTIATE_TEST_SUITE_P(Ports, BannerTest, testing::Values(1323, 65535, 1));

}  // namespace
}  // namespace corvane::http
