/*
 * Runs every shared dotted-quad case through ParseDottedQuad and through Boost.Asio's
 * make_address_v4. Both must accept exactly the forms the case list accepts, and they must agree
 * on the address.
 */
#include "lib/dotted_quad.h"

#include "lib/dotted_quad_cases.h"

#include <boost/asio/ip/address_v4.hpp>

#include <gtest/gtest.h>

namespace corvane::lib {
namespace {

using testcases::DottedQuadCase;

class DottedQuadTest : public ::testing::TestWithParam<DottedQuadCase> {};

TEST_P(DottedQuadTest, ReadsTheFormsLinuxReadsAndNoOther) {
  const DottedQuadCase& c = GetParam();
  auto parsed = ParseDottedQuad(c.text);
  ASSERT_EQ(parsed.has_value(), c.address.has_value()) << c.text;
  if (parsed) {
    EXPECT_EQ(parsed->to_string(), *c.address);
  }
  // The system's own reader here is the measure the forms were taken from.
  boost::system::error_code ec;
  // Ties the case list to the platform reader, so a case the system reads differently fails here.
  auto system = boost::asio::ip::make_address_v4(c.text, ec);
  EXPECT_EQ(!ec, c.address.has_value()) << c.text;
  if (!ec && parsed) {
    EXPECT_EQ(system, *parsed);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DottedQuadTest, ::testing::ValuesIn(testcases::DottedQuadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::lib
