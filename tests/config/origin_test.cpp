/*
 * Checks OriginAllowed(origin, host, patterns) against a table of cases, each naming an Origin
 * header, the request's host and the allowed patterns, with the expected verdict. Without
 * patterns, only an absent Origin or one whose host and port match the request host passes. Case
 * does not matter, and neither do user or path. A "*" pattern admits any readable origin,
 * including "null". Other patterns use * and ? and must cover the port.
 */
#include "config/config.h"

#include <gtest/gtest.h>

namespace corvane::config {
namespace {

struct OriginCase {
  std::string name;
  std::string origin;  // empty: no Origin header
  std::string host;
  std::vector<std::string> patterns;
  bool allowed;
};

// gtest calls PrintTo when it reports a failing parameter, so a failure shows the case's name
// instead of a dump of its fields.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

class OriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginTest, Decides) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(OriginAllowed(c.origin, c.host, c.patterns), c.allowed);
}

// "*" admits even the "null" origin, but never an unreadable one or one holding a control
// character.
const std::vector<std::string> kDev = {"*"};
// With an empty list, the only test left is whether the origin's host and port equal the request's
// host.
const std::vector<std::string> kProduct = {};

// PatternMustCoverPort shows that "*.local" does not match "dev.local:5173". The ":*" in
// PatternWithPort is what lets a port through.
INSTANTIATE_TEST_SUITE_P(
    Rules, OriginTest,
    ::testing::Values(
        OriginCase{"NoOrigin", "", "localhost:8080", kProduct, true},
        OriginCase{"SameHostAndPort", "http://localhost:8080", "localhost:8080", kProduct, true},
        OriginCase{"SameIgnoringCase", "http://LocalHost:8080", "LOCALHOST:8080", kProduct, true},
        OriginCase{"SameWithPathAndUser", "http://u@localhost:8080/x?y", "localhost:8080", kProduct,
                   true},
        OriginCase{"OtherPort", "http://localhost:5173", "localhost:8080", kProduct, false},
        OriginCase{"OtherHost", "http://evil.example", "localhost:8080", kProduct, false},
        OriginCase{"NullOriginInProduct", "null", "localhost:8080", kProduct, false},
        OriginCase{"DevAnyHost", "http://evil.example:1", "localhost:8080", kDev, true},
        OriginCase{"DevNullOrigin", "null", "localhost:8080", kDev, true},
        OriginCase{"PatternWithPort", "http://Dev.Local:5173", "localhost:8080", {"*.local:*"},
                   true},
        OriginCase{"PatternMustCoverPort", "http://dev.local:5173", "localhost:8080", {"*.local"},
                   false},
        OriginCase{"PatternSingleChar", "http://host1:80", "localhost:8080", {"host?:80"}, true},
        OriginCase{"UnreadableOrigin", "://localhost:8080", "localhost:8080", kDev, false},
        OriginCase{"ControlCharacter", "http://local\nhost", "localhost:8080", kDev, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::config
