// Which interface addresses a search visits, and the broadcast address of each.
#include "search/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::search {
namespace {
namespace net = boost::asio;

// make_address chooses the family from the text, so this and v6 have the same body; they differ
// only in what each case means to pass.
IfAddress v4(const char* ip, const char* mask) { return {net::ip::make_address(ip), net::ip::make_address(mask)}; }
IfAddress v6(const char* ip, const char* mask) { return {net::ip::make_address(ip), net::ip::make_address(mask)}; }
// An address whose mask is unknown; the cases expect no entry at all for such an address.
IfAddress noMask(const char* ip) { return {net::ip::make_address(ip), std::nullopt}; }

// A starting interface that is up and allows broadcast; cases clear or set single flags on the
// result, and every other field keeps NetIf's default.
NetIf ethernet(std::string name, std::vector<IfAddress> addresses) {
  NetIf n;
  n.name = std::move(name);
  n.up = n.broadcast = true;
  n.addresses = std::move(addresses);
  return n;
}

// Expected record in field order: address, broadcast address, subnet as text, mask as text. The
// test compares the first two through to_string and the last two as strings.
netInterface entry(const char* ip, const char* bcast, const char* sub, const char* mask) {
  return {net::ip::make_address_v4(ip), net::ip::make_address_v4(bcast), sub, mask};
}

struct Case {
  std::string name;
  std::vector<NetIf> interfaces;
  std::vector<netInterface> expected;
  // True when the walk must report an error as well as the entries it returns.
  bool error = false;
};

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
  NetIf loopback = ethernet("lo", {v4("127.0.0.1", "255.0.0.0")});
  loopback.loopback = true;
  NetIf down = ethernet("eth1", {v4("192.168.7.2", "255.255.255.0")});
  down.up = false;
  NetIf pointToPoint = ethernet("ppp0", {v4("10.64.0.5", "255.255.255.255")});
  pointToPoint.broadcast = false;
  pointToPoint.pointToPoint = true;
  NetIf unreadable = ethernet("eth2", {});
  // Reading this interface's addresses fails with EACCES. The cases expect the walk to stop there
  // and keep what it found before it.
  unreadable.addressesError = boost::system::error_code(EACCES, boost::system::system_category());
  // The same unreadable addresses, but the interface is down, so the walk must decide to skip it
  // before it reads the addresses.
  NetIf unreadableButSkipped = unreadable;
  unreadableButSkipped.up = false;

  return {
      {"Slash24", {ethernet("eth0", {v4("192.168.1.37", "255.255.255.0")})},
       {entry("192.168.1.37", "192.168.1.255", "192.168.1.0", "255.255.255.0")}},
      {"Slash16", {ethernet("eth0", {v4("10.1.2.3", "255.255.0.0")})},
       {entry("10.1.2.3", "10.1.255.255", "10.1.0.0", "255.255.0.0")}},
      {"OddMask", {ethernet("eth0", {v4("172.16.77.200", "255.255.255.192")})},
       {entry("172.16.77.200", "172.16.77.255", "172.16.77.192", "255.255.255.192")}},
      {"Ipv6Skipped",
       {ethernet("eth0", {v6("fe80::1", "ffff:ffff:ffff:ffff::"), v4("10.77.0.1", "255.255.255.0"),
                          v6("2001:db8::5", "ffff:ffff:ffff:ffff::")})},
       {entry("10.77.0.1", "10.77.0.255", "10.77.0.0", "255.255.255.0")}},
      {"Ipv6OnlyInterfaceGivesNothing", {ethernet("eth0", {v6("2001:db8::5", "ffff:ffff:ffff:ffff::")})}, {}},
      {"Ipv4MappedWithIpv6Mask",
       {ethernet("eth0", {v6("::ffff:192.168.5.9", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00")})},
       {entry("192.168.5.9", "192.168.5.255", "192.168.5.0", "255.255.255.0")}},
      {"Ipv4MappedWithIpv4Mask", {ethernet("eth0", {{net::ip::make_address("::ffff:10.1.2.3"), net::ip::make_address("255.255.0.0")}})},
       {entry("10.1.2.3", "10.1.255.255", "10.1.0.0", "255.255.0.0")}},
      {"AddressWithoutMaskSkipped", {ethernet("eth0", {noMask("192.168.1.37")})}, {}},
      {"PointToPointSkipped", {pointToPoint}, {}},
      {"LoopbackSkipped", {loopback}, {}},
      {"DownSkipped", {down}, {}},
      {"TwoAddressesInListedOrder",
       {ethernet("eth0", {v4("10.77.0.1", "255.255.255.0"), v4("192.168.1.37", "255.255.255.0")})},
       {entry("10.77.0.1", "10.77.0.255", "10.77.0.0", "255.255.255.0"),
        entry("192.168.1.37", "192.168.1.255", "192.168.1.0", "255.255.255.0")}},
      {"InterfacesInListedOrder",
       {loopback, ethernet("eth1", {v4("192.168.1.37", "255.255.255.0")}), pointToPoint,
        ethernet("eth0", {v4("10.1.2.3", "255.255.0.0")})},
       {entry("192.168.1.37", "192.168.1.255", "192.168.1.0", "255.255.255.0"),
        entry("10.1.2.3", "10.1.255.255", "10.1.0.0", "255.255.0.0")}},
      {"UnreadableAddressesEndTheWalkWithWhatWasFound",
       {ethernet("eth0", {v4("10.1.2.3", "255.255.0.0")}), unreadable,
        ethernet("eth1", {v4("192.168.1.37", "255.255.255.0")})},
       {entry("10.1.2.3", "10.1.255.255", "10.1.0.0", "255.255.0.0")},
       true},
      {"UnreadableAddressesOfASkippedInterfaceDoNotMatter",
       {unreadableButSkipped, ethernet("eth0", {v4("10.1.2.3", "255.255.0.0")})},
       {entry("10.1.2.3", "10.1.255.255", "10.1.0.0", "255.255.0.0")}},
      {"NoInterfaces", {}, {}},
  };
}

class BroadcastAddressesTest : public testing::TestWithParam<Case> {};

TEST_P(BroadcastAddressesTest, Entries) {
  const Case& c = GetParam();
  auto [entries, error] = BroadcastAddressesOf(c.interfaces);
  EXPECT_EQ(entries.size(), c.expected.size());
  // Stops at the shorter list so that a count mismatch, already reported above, cannot index past
  // either vector; `<< i` names the entry that differs.
  for (std::size_t i = 0; i < std::min(entries.size(), c.expected.size()); ++i) {
    EXPECT_EQ(entries[i].IPV4.to_string(), c.expected[i].IPV4.to_string()) << i;
    EXPECT_EQ(entries[i].IPv4bcast.to_string(), c.expected[i].IPv4bcast.to_string()) << i;
    EXPECT_EQ(entries[i].IPV4sub, c.expected[i].IPV4sub) << i;
    EXPECT_EQ(entries[i].Mask, c.expected[i].Mask) << i;
  }
  // The error code's truth value says whether the walk failed; its message is printed only when
  // that disagrees with the case.
  EXPECT_EQ(static_cast<bool>(error), c.error) << error.message();
}

// A search sends each entry's limited broadcast out through its interface,
// named by index, and names the interface when it logs a failure.
TEST(BroadcastAddresses, EachEntryKeepsItsInterfacesIndexAndName) {
  // Two addresses on one interface give two entries that share the interface's index and name, so
  // entries 0 and 1 both carry 2 and eth0.
  NetIf first = ethernet("eth0", {v4("10.77.0.1", "255.255.255.0"), v4("10.78.0.1", "255.255.255.0")});
  first.index = 2;
  NetIf second = ethernet("wlan0", {v4("192.168.1.37", "255.255.255.0")});
  second.index = 5;
  auto [entries, error] = BroadcastAddressesOf({first, second});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Index, 2u);
  EXPECT_EQ(entries[0].Name, "eth0");
  EXPECT_EQ(entries[1].Index, 2u);
  EXPECT_EQ(entries[1].Name, "eth0");
  EXPECT_EQ(entries[2].Index, 5u);
  EXPECT_EQ(entries[2].Name, "wlan0");
}

// The generator turns each case's name into the test name. gtest accepts only letters, digits and
// underscores there, and every name here uses only those.
INSTANTIATE_TEST_SUITE_P(Search, BroadcastAddressesTest, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::search
