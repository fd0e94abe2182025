// The guard's pure rules: which Host names are accepted, which requests change
// something, and the cross-site rule.
#include "http/guard.h"

#include <gtest/gtest.h>

namespace corvane::http {
namespace {
namespace bhttp = boost::beast::http;

const std::vector<std::string> kOwn = {"studio-pc.example.org", "studio-pc"};

struct HostCase {
  std::string name;
  std::string host;
  bool allowed;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTest, Decides) { EXPECT_EQ(HostAllowed(GetParam().host, kOwn), GetParam().allowed) << GetParam().host; }

INSTANTIATE_TEST_SUITE_P(
    Rules, HostTest,
    ::testing::Values(
        HostCase{"Ipv4", "127.0.0.1", true},
        HostCase{"Ipv4WithPort", "127.0.0.1:8080", true},
        HostCase{"LanAddressWithPort", "192.168.1.20:1323", true},
        HostCase{"Ipv6InBrackets", "[::1]", true},
        HostCase{"Ipv6InBracketsWithPort", "[::1]:8080", true},
        HostCase{"Ipv6Full", "[fe80::1:2:3:4]:80", true},
        HostCase{"Localhost", "localhost", true},
        HostCase{"LocalhostWithPort", "localhost:8080", true},
        HostCase{"LocalhostAnyCase", "LocalHost:8080", true},
        HostCase{"DevServerHost", "localhost:5173", true},
        HostCase{"OwnName", "studio-pc.example.org:8080", true},
        HostCase{"OwnNameAnyCase", "Studio-PC.Example.Org", true},
        HostCase{"OwnShortName", "studio-pc:8080", true},
        HostCase{"Empty", "", false},
        HostCase{"ForeignName", "evil.example", false},
        HostCase{"ForeignNameWithPort", "evil.example:8080", false},
        HostCase{"SubdomainOfLocalhost", "evil.localhost:8080", false},
        HostCase{"LocalhostPrefix", "localhost.evil.example", false},
        HostCase{"LocalhostTrailingDot", "localhost.", false},
        HostCase{"OwnNameAsSubdomain", "studio-pc.evil.example", false},
        HostCase{"NameThatLooksNumeric", "127.0.0.1.evil.example", false},
        HostCase{"ShortIpv4", "127.1", false},
        HostCase{"Ipv6WithoutBrackets", "::1", false},
        HostCase{"UnclosedBracket", "[::1", false},
        HostCase{"NameInBrackets", "[localhost]", false},
        HostCase{"Ipv4InBrackets", "[127.0.0.1]", false},
        HostCase{"JunkAfterBracket", "[::1]x", false},
        HostCase{"EmptyPort", "localhost:", false},
        HostCase{"PortNotDigits", "localhost:80x", false},
        HostCase{"PortTooLong", "localhost:123456", false},
        HostCase{"TwoPorts", "127.0.0.1:80:80", false},
        HostCase{"OnlyPort", ":8080", false},
        HostCase{"UserInfo", "localhost@evil.example", false}),
    [](const auto& info) { return info.param.name; });

TEST(HostTest, NoOwnNamesStillAcceptsAddressesAndLocalhost) {
  EXPECT_TRUE(HostAllowed("10.0.0.1:80", {}));
  EXPECT_TRUE(HostAllowed("localhost", {}));
  EXPECT_FALSE(HostAllowed("studio-pc", {}));
  EXPECT_FALSE(HostAllowed("anything", {""}));
}

struct ChangeCase {
  std::string name;
  bhttp::verb method;
  std::string path;
  bool upgrade;
  bool changes;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangesStateTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangesStateTest, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(ChangesState(c.method, c.path, c.upgrade), c.changes);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ChangesStateTest,
    ::testing::Values(ChangeCase{"GetExit", bhttp::verb::get, "/exit", false, true},
                      ChangeCase{"PostLabels", bhttp::verb::post, "/labels", false, true},
                      ChangeCase{"PostUmdV3", bhttp::verb::post, "/tslumd/v3", false, true},
                      ChangeCase{"PostUmdV5", bhttp::verb::post, "/tslumd/v5", false, true},
                      ChangeCase{"UpgradeLan", bhttp::verb::get, "/lan", true, true},
                      ChangeCase{"UpgradeRs422", bhttp::verb::get, "/rs422", true, true},
                      ChangeCase{"AnyOtherMethod", bhttp::verb::put, "/version", false, true},
                      ChangeCase{"GetVersion", bhttp::verb::get, "/version", false, false},
                      ChangeCase{"GetLabels", bhttp::verb::get, "/labels", false, false},
                      ChangeCase{"GetComlist", bhttp::verb::get, "/comlist", false, false},
                      ChangeCase{"GetApp", bhttp::verb::get, "/", false, false},
                      ChangeCase{"GetLanWithoutUpgrade", bhttp::verb::get, "/lan", false, false},
                      ChangeCase{"HeadExit", bhttp::verb::head, "/exit", false, false},
                      ChangeCase{"Preflight", bhttp::verb::options, "/labels", false, false}),
    [](const auto& info) { return info.param.name; });

struct CrossCase {
  std::string name;
  std::string origin;     // empty: no Origin header
  std::string fetchSite;  // empty: no Sec-Fetch-Site header
  std::string host;
  std::vector<std::string> patterns;
  CrossSite verdict;
};

void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class CrossSiteTest : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CrossSiteTest, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(CheckCrossSite(c.origin, c.fetchSite, c.host, c.patterns), c.verdict);
}

const std::vector<std::string> kProduct = {};
const std::vector<std::string> kDev = {"*"};

INSTANTIATE_TEST_SUITE_P(
    Rules, CrossSiteTest,
    ::testing::Values(
        CrossCase{"NoHeaders", "", "", "127.0.0.1:8080", kProduct, CrossSite::Allowed},
        CrossCase{"OwnPage", "http://127.0.0.1:8080", "same-origin", "127.0.0.1:8080", kProduct, CrossSite::Allowed},
        CrossCase{"OwnPageByName", "http://localhost:8080", "same-origin", "LOCALHOST:8080", kProduct,
                  CrossSite::Allowed},
        CrossCase{"OwnPageIpv6", "http://[::1]:8080", "same-origin", "[::1]:8080", kProduct, CrossSite::Allowed},
        CrossCase{"OwnPageFromAnotherComputer", "http://192.168.1.20:8080", "", "192.168.1.20:8080", kProduct,
                  CrossSite::Allowed},
        CrossCase{"TypedIntoAddressBar", "", "none", "localhost:8080", kProduct, CrossSite::Allowed},
        CrossCase{"ForeignOrigin", "http://evil.example", "", "localhost:8080", kProduct, CrossSite::ForeignOrigin},
        CrossCase{"OtherPortSameHost", "http://localhost:9000", "same-site", "localhost:8080", kProduct,
                  CrossSite::ForeignOrigin},
        CrossCase{"OtherAddress", "http://127.0.0.1:8080", "cross-site", "localhost:8080", kProduct,
                  CrossSite::ForeignOrigin},
        CrossCase{"NullOrigin", "null", "cross-site", "localhost:8080", kProduct, CrossSite::ForeignOrigin},
        CrossCase{"ImageTagFromAnotherSite", "", "cross-site", "localhost:8080", kProduct, CrossSite::OtherSite},
        CrossCase{"ImageTagFromAnotherPort", "", "same-site", "localhost:8080", kProduct, CrossSite::OtherSite},
        CrossCase{"FetchSiteAnyCase", "", "Cross-Site", "localhost:8080", kProduct, CrossSite::OtherSite},
        CrossCase{"SameOriginButCrossSiteFetch", "http://localhost:8080", "cross-site", "localhost:8080", kProduct,
                  CrossSite::OtherSite},
        CrossCase{"UnknownFetchSiteValue", "", "something-else", "localhost:8080", kProduct, CrossSite::Allowed},
        CrossCase{"DevServerInDevBuild", "http://localhost:5173", "same-site", "localhost:8080", kDev,
                  CrossSite::Allowed},
        CrossCase{"AnyOriginInDevBuild", "http://elsewhere.test", "cross-site", "localhost:8080", kDev,
                  CrossSite::Allowed},
        CrossCase{"ImageTagInDevBuild", "", "cross-site", "localhost:8080", kDev, CrossSite::OtherSite},
        CrossCase{"PatternNotMatching", "http://evil.example", "", "localhost:8080", {"*.local:*"},
                  CrossSite::ForeignOrigin},
        CrossCase{"UnreadableOriginInDevBuild", "://x", "", "localhost:8080", kDev, CrossSite::ForeignOrigin}),
    [](const auto& info) { return info.param.name; });

TEST(OwnHostNamesTest, HoldsTheSystemNameAndItsShortForm) {
  auto names = OwnHostNames();
  ASSERT_FALSE(names.empty());
  EXPECT_FALSE(names[0].empty());
  if (names.size() > 1) {
    EXPECT_EQ(names[0].rfind(names[1] + ".", 0), 0u);
  }
  for (const auto& n : names) EXPECT_TRUE(HostAllowed(n + ":80", names)) << n;
}

}  // namespace
}  // namespace corvane::http
