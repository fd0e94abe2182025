// The address forms on Windows, whose own reader takes short forms, leading
// zeros and hex parts: the program reads exactly the forms Linux reads.
#include "lib/dotted_quad.h"

#include "../lib/dotted_quad_cases.h"

#include <gtest/gtest.h>

namespace corvane::lib {
namespace {

using testcases::DottedQuadCase;

class DottedQuadTest : public testing::TestWithParam<DottedQuadCase> {};

TEST_P(DottedQuadTest, ReadsTheFormsLinuxReadsAndNoOther) {
  const DottedQuadCase& c = GetParam();
  auto parsed = ParseDottedQuad(c.text);
  ASSERT_EQ(parsed.has_value(), c.address.has_value()) << c.text;
  if (parsed) {
    EXPECT_EQ(parsed->to_string(), *c.address);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DottedQuadTest, testing::ValuesIn(testcases::DottedQuadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::lib
