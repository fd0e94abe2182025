/*
 * Tests route::BindUMD and route::BindComposeMessage, which turn a request body into a v31::UMD or
 * a v5::ComposeMessage record. Parameterized cases compare the bound record with one built by
 * hand. Other cases require that wrong types, malformed JSON and numbers beyond 64 bits fail with
 * a text naming the member and what was found. Empty, null and {} bodies bind to default records,
 * member names match in any case, and unknown members are ignored. The last tests hand bound
 * records to the composers to check the packets they produce.
 */
#include "route/umd_body.h"

#include "lib/pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace route = corvane::route;
namespace lib = corvane::lib;
namespace v31 = corvane::tlsumd::v31;
namespace v5 = corvane::tlsumd::v5;

// ------------------------------------------------------------- UMD 3.1

v31::UMD full31() {
  // Matches the EveryMember body member for member.
  v31::UMD u;
  u.IP = "10.0.0.8";
  u.Port = 19600;
  u.Version = "v3.1";
  u.Address = 12;
  u.Brightness = 2;
  u.Label = "CAM 1";
  u.T1 = 1;
  u.T2 = 0;
  u.T3 = 1;
  u.T4 = 0;
  return u;
}

// Sets only the address, brightness, ip and port; every other member stays at its default.
v31::UMD only31(std::int64_t address, std::int64_t brightness, std::string ip = "", std::int64_t port = 0) {
  v31::UMD u;
  u.Address = address;
  u.Brightness = brightness;
  u.IP = std::move(ip);
  u.Port = port;
  return u;
}

struct UmdCase {
  std::string name;
  std::string body;
  v31::UMD expected;
};

class BindUmdTest : public ::testing::TestWithParam<UmdCase> {};

// bound is true on success; on failure, error() gives the text that is printed.
TEST_P(BindUmdTest, ReadsTheRecord) {
  auto bound = route::BindUMD(GetParam().body);
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(*bound, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BindUmdTest,
    ::testing::Values(
        UmdCase{"EmptyBody", "", v31::UMD{}},
        UmdCase{"BlankBody", " \r\n", v31::UMD{}},
        UmdCase{"EmptyObject", "{}", v31::UMD{}},
        UmdCase{"NullBody", "null", v31::UMD{}},
        UmdCase{"EveryMember",
                R"({"IP":"10.0.0.8","Port":19600,"Version":"v3.1","Address":12,"Brightness":2,)"
                R"("Label":"CAM 1","T1":1,"T2":0,"T3":1,"T4":0})",
                full31()},
        UmdCase{"NamesInAnyCase", R"({"ip":"10.0.0.9","PORT":7,"address":3,"BRIGHTNESS":1})",
                only31(3, 1, "10.0.0.9", 7)},
        UmdCase{"UnknownMembersIgnored", R"({"Foo":[1.5],"Address":3,"Extra":{"Port":"x"}})", only31(3, 0)},
        UmdCase{"OutOfRangeNumbersKeptForTheComposer",
                R"({"Address":-5,"Brightness":9223372036854775807})", only31(-5, INT64_MAX)}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
  std::string name;
  std::string body;
  std::string mentions;
};

class BindUmdFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BindUmdFailureTest, FailsWithAClearText) {
  auto bound = route::BindUMD(GetParam().body);
  ASSERT_FALSE(bound) << "bound without error";
  EXPECT_NE(bound.error().find(GetParam().mentions), std::string::npos) << bound.error();
}

// The address 9223372036854775808 is INT64_MAX + 1, so it is refused while INT64_MAX binds above.
// -1e300 is refused for its range, not for its form.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BindUmdFailureTest,
    ::testing::Values(
        FailureCase{"PortAsText", R"({"Port":"19522"})", "member \"Port\": expected an integer, got a text"},
        FailureCase{"FractionInAddress", R"({"Address":1.5})", "member \"Address\": expected an integer"},
        FailureCase{"BeyondSigned64Bits", R"({"Address":9223372036854775808})", "beyond the 64-bit range"},
        FailureCase{"FarBeyond64Bits", R"({"T1":-1e300})", "beyond the 64-bit range"},
        FailureCase{"NumberAsLabel", R"({"Label":5})", "member \"Label\": expected a text, got a number"},
        FailureCase{"MalformedJson", R"({"Address":)", "invalid JSON"},
        FailureCase{"ListBody", "[]", "expected a JSON object, got a list"}),
    [](const auto& info) { return info.param.name; });

TEST(UmdV3Body, EmptyObjectGivesTheZeroPacket) {
  auto bound = route::BindUMD("{}");
  ASSERT_TRUE(bound) << bound.error();
  // An empty object composes to 18 bytes: the leading 80 followed by 17 zero bytes.
  EXPECT_EQ(lib::HexBytes(v31::Compose(*bound)), "80" + std::string(34, '0'));
}

// ------------------------------------------------------------- UMD 5.0

v5::ComposeMessage full5() {
  v5::ComposeMessage m;
  m.IP = "10.0.0.8";
  m.Port = 8900;
  m.Unicode = true;
  m.Screen = 2;
  m.Stream = true;
  // The initializers follow the order Index, Brightness, RH, LH, TXT, Label, as in the EveryMember
  // body. The second display sets only Index and TXT.
  m.Displays = {v5::DisplayMessage{1, 3, 1, 2, 0, "CAM1"}, v5::DisplayMessage{2, 0, 0, 0, 3, ""}};
  return m;
}

v5::ComposeMessage withDisplays(std::vector<v5::DisplayMessage> displays) {
  v5::ComposeMessage m;
  m.Displays = std::move(displays);
  return m;
}

struct V5Case {
  std::string name;
  std::string body;
  v5::ComposeMessage expected;
};

class BindComposeMessageTest : public ::testing::TestWithParam<V5Case> {};

TEST_P(BindComposeMessageTest, ReadsTheRecord) {
  auto bound = route::BindComposeMessage(GetParam().body);
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(*bound, GetParam().expected);
}

// A null Displays binds as an empty list, and a null entry binds as a default DisplayMessage.
// Negative values are kept for the composer to judge.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BindComposeMessageTest,
    ::testing::Values(
        V5Case{"EmptyBody", "", v5::ComposeMessage{}},
        V5Case{"EveryMember",
               R"({"IP":"10.0.0.8","Port":8900,"Unicode":true,"Screen":2,"Stream":true,"Displays":[)"
               R"({"Index":1,"Brightness":3,"RH":1,"LH":2,"TXT":0,"Label":"CAM1"},{"Index":2,"TXT":3}]})",
               full5()},
        V5Case{"NamesInAnyCaseInsideEntries", R"({"displays":[{"index":4,"rh":2,"label":"x","Other":1}]})",
               withDisplays({v5::DisplayMessage{4, 0, 2, 0, 0, "x"}})},
        V5Case{"NullDisplaysIsEmpty", R"({"Displays":null})", v5::ComposeMessage{}},
        V5Case{"NullEntryIsZero", R"({"Displays":[null]})", withDisplays({v5::DisplayMessage{}})},
        V5Case{"NegativeNumbersKeptForTheComposer", R"({"Displays":[{"Index":-3,"Brightness":-1}]})",
               withDisplays({v5::DisplayMessage{-3, -1, 0, 0, 0, ""}})}),
    [](const auto& info) { return info.param.name; });

class BindComposeMessageFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BindComposeMessageFailureTest, FailsWithAClearText) {
  auto bound = route::BindComposeMessage(GetParam().body);
  ASSERT_FALSE(bound) << "bound without error";
  EXPECT_NE(bound.error().find(GetParam().mentions), std::string::npos) << bound.error();
}

// Errors inside the list give the path down to the fault: member, then element index, then member.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BindComposeMessageFailureTest,
    ::testing::Values(
        FailureCase{"PortAsText", R"({"Port":"19522","Displays":[{}]})", "member \"Port\": expected an integer"},
        FailureCase{"TextAsDisplays", R"({"Displays":"CAM1"})", "member \"Displays\": expected a list, got a text"},
        FailureCase{"TextInDisplays", R"({"Displays":["CAM1"]})",
                    "member \"Displays\": element 0: expected a JSON object, got a text"},
        FailureCase{"FractionInAnEntry", R"({"Displays":[{},{"Index":1.5}]})",
                    "member \"Displays\": element 1: member \"Index\": expected an integer"},
        FailureCase{"NumberAsUnicode", R"({"Unicode":1})", "member \"Unicode\": expected true or false"},
        FailureCase{"TextAsStream", R"({"Stream":"true"})", "member \"Stream\": expected true or false"},
        FailureCase{"MalformedJson", R"({"Displays":[}")", "invalid JSON"}),
    [](const auto& info) { return info.param.name; });

// All three bodies bind, but v5::Compose refuses each with its own error text. The need for at
// least one display is thus enforced by the composer, not the binder.
TEST(UmdV5Body, MissingOrEmptyDisplaysFailToCompose) {
  for (std::string_view body : {"", "{}", R"({"Displays":[],"Screen":3,"Unicode":true})"}) {
    auto bound = route::BindComposeMessage(body);
    ASSERT_TRUE(bound) << bound.error();
    auto packet = v5::Compose(*bound);
    ASSERT_FALSE(packet) << body;
    EXPECT_EQ(packet.error(), "至少需要一个显示设备信息");
  }
}

TEST(UmdV5Body, StreamFormStartsWithTheStreamMarker) {
  auto bound = route::BindComposeMessage(R"({"Stream":true,"Displays":[{"Label":"A"}]})");
  ASSERT_TRUE(bound) << bound.error();
  auto packet = v5::Compose(*bound);
  ASSERT_TRUE(packet) << packet.error();
  // With Stream set, the packet's first two bytes are fe 02.
  EXPECT_EQ(lib::HexBytes(*packet).substr(0, 4), "fe02");
}

}  // namespace
