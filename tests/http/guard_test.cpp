// The guard's pure rules: which Host names are accepted, which requests change
// something, and the cross-site rule.
#include "http/guard.h"

#include <gtest/gtest.h>

namespace corvane::http {
namespace {
namespace bhttp = boost::beast::http;

// A full name and the short form that begins it, the same shape the last test checks OwnHostNames
// for.
const std::vector<std::string> kOwn = {"studio-pc.example.org", "studio-pc"};

struct HostCase {
  std::string name;
  std::string host;
  bool allowed;
};

// Makes gtest print a failing row by its name instead of the raw bytes of the struct.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTest, Decides) { EXPECT_EQ(HostAllowed(GetParam().host, kOwn), GetParam().allowed) << GetParam().host; }

// Bracketed IPv6 and four-part IPv4, with or without a digits-only port of up to five characters,
// are accepted, as are localhost and the own names in any case. Subdomains, trailing dots, short
// IPv4, bare IPv6, names in brackets, userinfo, doubled ports and unspecified addresses are
// refused, even when IPv4-mapped; mapped loopback is the exception.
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
        HostCase{"UserInfo", "localhost@evil.example", false},
        // Browsers on this computer reach the server through the unspecified
        // addresses, and give them none of loopback's protection.
        HostCase{"Unspecified", "0.0.0.0", false},
        HostCase{"UnspecifiedWithPort", "0.0.0.0:8080", false},
        HostCase{"ThisNetwork", "0.1.2.3:8080", false},
        HostCase{"Unspecified6", "[::]:8080", false},
        HostCase{"Unspecified6Written", "[0:0:0:0:0:0:0:0]", false},
        HostCase{"Unspecified4Mapped", "[::ffff:0.0.0.0]:8080", false},
        HostCase{"Loopback4Mapped", "[::ffff:127.0.0.1]:8080", true}),
    [](const auto& info) { return info.param.name; });

TEST(HostTest, NoOwnNamesStillAcceptsAddressesAndLocalhost) {
  EXPECT_TRUE(HostAllowed("10.0.0.1:80", {}));
  EXPECT_TRUE(HostAllowed("localhost", {}));
  EXPECT_FALSE(HostAllowed("studio-pc", {}));
  // An empty own name matches nothing, not even a name of its own.
  EXPECT_FALSE(HostAllowed("anything", {""}));
}

// upgrade marks a WebSocket upgrade request, which is judged apart from a plain GET of the same
// path.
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

// Any method other than GET, HEAD or OPTIONS counts as a change, as does any /api/v1 request
// except GET of openapi.json; HEAD of /exit, GET of /lan without an upgrade and a preflight do
// not.
INSTANTIATE_TEST_SUITE_P(
    Routes, ChangesStateTest,
    ::testing::Values(ChangeCase{"GetExit", bhttp::verb::get, "/exit", false, true},
                      ChangeCase{"PostLabels", bhttp::verb::post, "/labels", false, true},
                      ChangeCase{"PostUmdV3", bhttp::verb::post, "/tslumd/v3", false, true},
                      ChangeCase{"PostUmdV5", bhttp::verb::post, "/tslumd/v5", false, true},
                      ChangeCase{"UpgradeLan", bhttp::verb::get, "/lan", true, true},
                      ChangeCase{"UpgradeRs422", bhttp::verb::get, "/rs422", true, true},
                      ChangeCase{"AnyOtherMethod", bhttp::verb::put, "/version", false, true},
                      ChangeCase{"GetApiScreen", bhttp::verb::get, "/api/v1/devices/10.0.0.3/screens/1", false, true},
                      ChangeCase{"PatchApiScreen", bhttp::verb::patch, "/api/v1/devices/10.0.0.3/screens/1", false,
                                 true},
                      ChangeCase{"HeadApi", bhttp::verb::head, "/api/v1/devices", false, true},
                      ChangeCase{"GetApiDescription", bhttp::verb::get, "/api/v1/openapi.json", false, false},
                      ChangeCase{"GetVersion", bhttp::verb::get, "/version", false, false},
                      ChangeCase{"GetLabels", bhttp::verb::get, "/labels", false, false},
                      ChangeCase{"GetComlist", bhttp::verb::get, "/comlist", false, false},
                      ChangeCase{"GetApp", bhttp::verb::get, "/", false, false},
                      ChangeCase{"GetLanWithoutUpgrade", bhttp::verb::get, "/lan", false, false},
                      ChangeCase{"HeadExit", bhttp::verb::head, "/exit", false, false},
                      ChangeCase{"Preflight", bhttp::verb::options, "/labels", false, false}),
    [](const auto& info) { return info.param.name; });

// host is the request's Host value, against which Origin is matched, and patterns lists extra
// origins the build accepts.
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

// No extra origins: only an http Origin naming the request's own host passes.
const std::vector<std::string> kProduct = {};
// Accepts any origin that can be parsed, but lifts neither the Sec-Fetch-Site rule nor the parse
// rule.
const std::vector<std::string> kDev = {"*"};

// A mismatched Origin gives ForeignOrigin before Sec-Fetch-Site is looked at; OtherAddress shows
// this, since it also says cross-site. With no Origin, or a matching one, a cross-site or
// same-site value in any case gives OtherSite, and any other value passes. The match ignores case
// in scheme and host.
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
        CrossCase{"UnreadableOriginInDevBuild", "://x", "", "localhost:8080", kDev, CrossSite::ForeignOrigin},
        // The server speaks plain HTTP: an https page is another origin.
        CrossCase{"HttpsOriginSameHost", "https://127.0.0.1:8080", "", "127.0.0.1:8080", kProduct,
                  CrossSite::ForeignOrigin},
        CrossCase{"WsSchemeOrigin", "ws://127.0.0.1:8080", "", "127.0.0.1:8080", kProduct, CrossSite::ForeignOrigin},
        CrossCase{"SchemeAnyCase", "HTTP://127.0.0.1:8080", "same-origin", "127.0.0.1:8080", kProduct,
                  CrossSite::Allowed}),
    [](const auto& info) { return info.param.name; });

// The whole rule for a change, on requests as browsers and tools send them.
struct ChangeRequestCase {
  std::string name;
  bhttp::verb method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> patterns;
  CrossSite verdict;
};

void PrintTo(const ChangeRequestCase& c, std::ostream* os) { *os << c.name; }

class ChangeRuleTest : public ::testing::TestWithParam<ChangeRequestCase> {};

TEST_P(ChangeRuleTest, Decides) {
  const auto& c = GetParam();
  // Version 11 is HTTP/1.1 in Beast.
  Request req{c.method, c.target, 11};
  req.set(bhttp::field::host, "192.168.1.20:8080");
  for (const auto& [name, value] : c.headers) req.set(name, value);
  EXPECT_EQ(CheckChange(req, "192.168.1.20:8080", c.patterns), c.verdict);
}

// Browser User-Agent strings; the rows tell a browser from a tool by them, or by any Sec-Fetch
// header.
const std::string kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Safari/537.36";
const std::string kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0";

// Tools with no browser signs pass without proof. From a browser, a change needs a matching Origin
// or X-Corvane-Request (the header name in any case), and Sec-Fetch-Site of none or same-origin
// alone is no proof. The app header does not outweigh ForeignOrigin or OtherSite, and the dev
// patterns do not lift the need for proof.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChangeRuleTest,
    ::testing::Values(
        ChangeRequestCase{"CurlExit", bhttp::verb::get, "/exit", {{"User-Agent", "curl/7.88.1"}}, kProduct,
                          CrossSite::Allowed},
        ChangeRequestCase{"NoUserAgent", bhttp::verb::get, "/exit", {}, kProduct, CrossSite::Allowed},
        ChangeRequestCase{"ScriptPostsLabel", bhttp::verb::post, "/labels?key=a&value=b",
                          {{"User-Agent", "python-requests/2.31"}}, kProduct, CrossSite::Allowed},
        // What a page of any site makes a browser send to a LAN address or 0.0.0.0.
        ChangeRequestCase{"NavigationOrImageToLanAddress", bhttp::verb::get, "/exit", {{"User-Agent", kChrome}},
                          kProduct, CrossSite::NotOwnPage},
        ChangeRequestCase{"FirefoxFrame", bhttp::verb::get, "/exit",
                          {{"User-Agent", kFirefox}, {"Sec-Fetch-Dest", "iframe"}}, kProduct,
                          CrossSite::NotOwnPage},
        ChangeRequestCase{"FormPostWithoutOrigin", bhttp::verb::post, "/labels?key=a&value=b",
                          {{"User-Agent", kChrome}}, kProduct, CrossSite::NotOwnPage},
        ChangeRequestCase{"SecFetchWithoutBrowserAgent", bhttp::verb::get, "/exit",
                          {{"User-Agent", "Custom/1.0"}, {"sec-fetch-mode", "navigate"}}, kProduct,
                          CrossSite::NotOwnPage},
        ChangeRequestCase{"TypedIntoAddressBar", bhttp::verb::get, "/exit",
                          {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "none"}}, kProduct, CrossSite::NotOwnPage},
        ChangeRequestCase{"FetchSiteOtherThanNoneIsNoProof", bhttp::verb::get, "/exit",
                          {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "same-origin"}}, kProduct,
                          CrossSite::NotOwnPage},
        ChangeRequestCase{"OwnAppExit", bhttp::verb::get, "/exit",
                          {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "same-origin"}, {"X-Corvane-Request", "1"}},
                          kProduct, CrossSite::Allowed},
        ChangeRequestCase{"OwnAppOnLanAddress", bhttp::verb::get, "/exit",
                          {{"User-Agent", kChrome}, {"x-corvane-request", "1"}}, kProduct, CrossSite::Allowed},
        ChangeRequestCase{"OwnAppPostWithOrigin", bhttp::verb::post, "/labels?key=a&value=b",
                          {{"User-Agent", kChrome}, {"Origin", "http://192.168.1.20:8080"}}, kProduct,
                          CrossSite::Allowed},
        ChangeRequestCase{"AppHeaderDoesNotExcuseForeignOrigin", bhttp::verb::post, "/labels",
                          {{"User-Agent", kChrome}, {"Origin", "http://evil.example"}, {"X-Corvane-Request", "1"}},
                          kProduct, CrossSite::ForeignOrigin},
        ChangeRequestCase{"AppHeaderDoesNotExcuseCrossSite", bhttp::verb::get, "/exit",
                          {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "cross-site"}, {"X-Corvane-Request", "1"}},
                          kProduct, CrossSite::OtherSite},
        ChangeRequestCase{"HttpsOriginOfSameHost", bhttp::verb::post, "/labels",
                          {{"User-Agent", kChrome}, {"Origin", "https://192.168.1.20:8080"}}, kProduct,
                          CrossSite::ForeignOrigin},
        ChangeRequestCase{"WebSocketFromOwnPage", bhttp::verb::get, "/lan",
                          {{"User-Agent", kChrome}, {"Origin", "http://192.168.1.20:8080"}, {"Connection", "Upgrade"},
                           {"Upgrade", "websocket"}},
                          kProduct, CrossSite::Allowed},
        ChangeRequestCase{"WebSocketOfAnotherSite", bhttp::verb::get, "/lan",
                          {{"User-Agent", kChrome}, {"Origin", "http://evil.example"}, {"Connection", "Upgrade"},
                           {"Upgrade", "websocket"}},
                          kProduct, CrossSite::ForeignOrigin},
        ChangeRequestCase{"DevServerPage", bhttp::verb::post, "/labels",
                          {{"User-Agent", kChrome}, {"Origin", "http://localhost:5173"}}, kDev, CrossSite::Allowed},
        ChangeRequestCase{"DevBuildStillWantsProof", bhttp::verb::get, "/exit", {{"User-Agent", kChrome}}, kDev,
                          CrossSite::NotOwnPage}),
    [](const auto& info) { return info.param.name; });

TEST(OwnHostNamesTest, HoldsTheSystemNameAndItsShortForm) {
  auto names = OwnHostNames();
  // At least one name, the first of them non-empty.
  ASSERT_FALSE(names.empty());
  EXPECT_FALSE(names[0].empty());
  if (names.size() > 1) {
    // A second name must be the first one's leading label: the first begins with it followed by a
    // dot.
    EXPECT_EQ(names[0].rfind(names[1] + ".", 0), 0u);
  }
  // Each name returned, with a port added, must pass HostAllowed against the same list.
  for (const auto& n : names) EXPECT_TRUE(HostAllowed(n + ":80", names)) << n;
}

}  // namespace
}  // namespace corvane::http
