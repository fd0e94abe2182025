// The simulator's command line and the lines it prints for tests.
#include "devsim/events.h"
#include "devsim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::devsim {
namespace {

// Takes the arguments by value as string_views, so a test can pass a braced list of literals.
std::variant<Options, std::string> parse(std::vector<std::string_view> args) { return ParseOptions(args); }

// Holds only the per-device fields a case checks, with defaulted equality so whole device lists
// compare element by element.
struct Played {
  std::uint8_t address;
  std::uint8_t code;
  std::vector<std::uint8_t> screens;
  bool operator==(const Played&) const = default;
};

// Keeps the order of o.devices, so an expected list must match the order the parser produces.
std::vector<Played> played(const Options& o) {
  std::vector<Played> out;
  for (const DeviceSetup& d : o.devices) out.push_back({d.address, d.code, d.screens});
  return out;
}

struct GoodCase {
  const char* name;
  std::vector<std::string_view> args;
  Transport transport;
  std::vector<Played> devices;
};

class DevsimGoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(DevsimGoodCommandLine, PlaysTheDevicesAsked) {
  const auto result = parse(GetParam().args);
  // On a refusal the reason string is streamed, so a failing case shows why it was refused.
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<std::string>(result);
  const Options& o = std::get<Options>(result);
  EXPECT_EQ(o.transport, GetParam().transport);
  EXPECT_EQ(played(o), GetParam().devices);
}

// Screens are given by number and come back as bit values 1 << (n - 1), sorted and without
// duplicates: 3,1,2 gives 1, 2, 4 and 8,8 gives 128. With no options, one UDP device plays at
// address 1 with code 2 on screen 1. Devices given with --device keep their order: 7 comes before
// 3.
INSTANTIATE_TEST_SUITE_P(
    Options, DevsimGoodCommandLine,
    ::testing::Values(
        GoodCase{"Defaults", {}, Transport::Udp, {{1, 2, {1}}}},
        GoodCase{"UdpDevice", {"--code", "139", "--id", "12", "--screens", "3,1,2"}, Transport::Udp,
                 {{12, 139, {1, 2, 4}}}},
        GoodCase{"ScreenEightIsTheHighBit", {"--screens", "8,8"}, Transport::Udp, {{1, 2, {128}}}},
        GoodCase{"SerialSingleDevice", {"--serial", "/dev/ttyX", "--code", "6", "--id", "4"}, Transport::Serial,
                 {{4, 6, {1}}}},
        GoodCase{"SerialBus",
                 {"--pty", "--device", "7:139:1", "--device", "3:2:1,2"},
                 Transport::Serial,
                 {{7, 139, {1}}, {3, 2, {1, 2}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<std::string_view> args;
  std::string_view says;  // the reason starts with this
};

class DevsimBadCommandLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(DevsimBadCommandLine, IsRefusedWithAReason) {
  const auto result = parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  // rfind from position 0 can only match at the start, so this checks that the reason begins with
  // says while the rest of the message is free to change.
  EXPECT_EQ(std::get<std::string>(result).rfind(GetParam().says, 0), 0u) << std::get<std::string>(result);
}

// The cases pin down some precedence: an unknown option is reported before a missing value, and
// FleetWithDevice reports the --device error rather than one about the fleet. Id 255 is refused
// while 254 is accepted (see LastIdIs254). A fleet of 10 starting at id 246 is refused because its
// last id would be 255.
INSTANTIATE_TEST_SUITE_P(
    Options, DevsimBadCommandLine,
    ::testing::Values(
        BadCase{"UnknownCode", {"--code", "7"}, "--code must be"}, BadCase{"AddressZero", {"--id", "0"}, "--id must be"},
        BadCase{"AddressBroadcast", {"--id", "255"}, "--id must be"},
        BadCase{"ScreenNine", {"--screens", "1,9"}, "--screens must be"},
        BadCase{"EmptyScreen", {"--screens", "1,,2"}, "--screens must be"},
        BadCase{"NotANumber", {"--port", "12a"}, "--port must be"},
        BadCase{"BindNotIPv4", {"--bind", "localhost"}, "--bind wants"},
        BadCase{"MissingValue", {"--code"}, "--code needs a value"},
        BadCase{"MissingValueAfterOthers", {"--pty", "--device"}, "--device needs a value"},
        BadCase{"UnknownOption", {"--colour", "red"}, "unknown option --colour"},
        // A misspelled option without a value is unknown, not short of a value.
        BadCase{"MisspelledFlag", {"--verbos"}, "unknown option --verbos"},
        BadCase{"MisspelledFlagBeforeOthers", {"--ptty", "--device", "3:2"}, "unknown option --ptty"},
        BadCase{"SingleDashLongName", {"-verbose"}, "unknown option -verbose"},
        BadCase{"NotAnOption", {"127.0.0.2"}, "unknown option 127.0.0.2"},
        BadCase{"DeviceOverUdp", {"--device", "1:2"}, "--device is for a serial line"},
        BadCase{"DeviceWithoutCode", {"--pty", "--device", "3"}, "--device wants"},
        BadCase{"DeviceAddressTwice", {"--pty", "--device", "3:2", "--device", "3:6"}, "two devices"},
        BadCase{"DeviceAndSingleMixed", {"--pty", "--device", "3:2", "--code", "6"}, "give either"},
        BadCase{"SerialAndPty", {"--pty", "--serial", "/dev/ttyX"}, "--serial and --pty"},
        BadCase{"LinkWithoutPty", {"--link", "/tmp/x"}, "--link needs --pty"},
        BadCase{"Code2FormOther", {"--code2-form", "58"}, "--code2-form must be"},
        BadCase{"ReplyDelayNotANumber", {"--reply-delay", "soon"}, "--reply-delay must be"},
        BadCase{"ReplyDelayTooLong", {"--reply-delay", "60001"}, "--reply-delay must be"},
        BadCase{"BaudZero", {"--pty", "--baud", "0"}, "--baud must be"},
        BadCase{"FleetNotARange", {"--fleet", "127.0.1.1..127.0.1.9"}, "--fleet wants FIRST-LAST"},
        BadCase{"FleetLastNotAnAddress", {"--fleet", "127.0.1.1-9"}, "--fleet wants FIRST-LAST"},
        BadCase{"FleetTrailingDash", {"--fleet", "127.0.1.1-"}, "--fleet wants FIRST-LAST"},
        BadCase{"FleetOnEveryAddress", {"--fleet", "0.0.0.0-0.0.0.9"}, "--fleet wants addresses of its own"},
        BadCase{"FleetBackwards", {"--fleet", "127.0.1.9-127.0.1.1"}, "--fleet goes from the lower"},
        BadCase{"FleetOf255", {"--fleet", "127.0.1.1-127.0.1.255"}, "--fleet holds at most 254 addresses, not 255"},
        BadCase{"FleetAcrossTheWholeSpace", {"--fleet", "1.0.0.0-255.255.255.255"}, "--fleet holds at most"},
        BadCase{"FleetIdsPastTheTop", {"--fleet", "127.0.1.1-127.0.1.10", "--id", "246"}, "--fleet of 10 with ids"},
        BadCase{"FleetAndBind", {"--bind", "127.0.0.2", "--fleet", "127.0.1.1-127.0.1.2"}, "--fleet and --bind"},
        BadCase{"FleetOnASerialLine", {"--pty", "--fleet", "127.0.1.1-127.0.1.2"}, "--fleet is for UDP"},
        BadCase{"FleetWithDevice", {"--fleet", "127.0.1.1-127.0.1.2", "--device", "1:2"}, "--device is for a serial"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FleetCase {
  const char* name;
  std::vector<std::string_view> args;
  // Holds the expected listening addresses, one per device, in the same order as devices.
  std::vector<std::string> binds;
  std::vector<Played> devices;
};

class DevsimFleetCommandLine : public ::testing::TestWithParam<FleetCase> {};

TEST_P(DevsimFleetCommandLine, PlaysOneDevicePerAddress) {
  const auto result = parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<std::string>(result);
  const Options& o = std::get<Options>(result);
  EXPECT_EQ(o.transport, Transport::Udp);
  EXPECT_EQ(o.binds, GetParam().binds);
  EXPECT_EQ(played(o), GetParam().devices);
}

// Ids count up from --id (default 1), one per address, and code and screens apply to each device.
// RangeCrossesAnOctet shows the range counting through .255 and .0 as one number, giving four
// addresses.
INSTANTIATE_TEST_SUITE_P(
    Options, DevsimFleetCommandLine,
    ::testing::Values(
        FleetCase{"SingleMonitorListensOnItsBind", {"--bind", "127.0.0.2", "--id", "4"}, {"127.0.0.2"}, {{4, 2, {1}}}},
        FleetCase{"SingleMonitorDefaultsToEveryAddress", {}, {"0.0.0.0"}, {{1, 2, {1}}}},
        FleetCase{"IdsCountUpFromOne",
                  {"--fleet", "127.0.1.1-127.0.1.3"},
                  {"127.0.1.1", "127.0.1.2", "127.0.1.3"},
                  {{1, 2, {1}}, {2, 2, {1}}, {3, 2, {1}}}},
        FleetCase{"CodeScreensAndFirstIdApplyToEach",
                  {"--code", "139", "--screens", "2,1", "--id", "10", "--fleet", "127.0.1.20-127.0.1.21"},
                  {"127.0.1.20", "127.0.1.21"},
                  {{10, 139, {1, 2}}, {11, 139, {1, 2}}}},
        FleetCase{"RangeCrossesAnOctet",
                  {"--fleet", "127.0.1.254-127.0.2.1"},
                  {"127.0.1.254", "127.0.1.255", "127.0.2.0", "127.0.2.1"},
                  {{1, 2, {1}}, {2, 2, {1}}, {3, 2, {1}}, {4, 2, {1}}}},
        FleetCase{"OneAddressIsAFleetOfOne", {"--fleet", "127.0.1.7"}, {"127.0.1.7"}, {{1, 2, {1}}}},
        FleetCase{"LastIdIs254", {"--fleet", "127.0.1.1-127.0.1.2", "--id", "253"},
                  {"127.0.1.1", "127.0.1.2"}, {{253, 2, {1}}, {254, 2, {1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevsimOptions, FleetOf254TakesIdsOneTo254) {
  const auto result = parse({"--fleet", "127.0.1.1-127.0.1.254"});
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<std::string>(result);
  const Options& o = std::get<Options>(result);
  ASSERT_EQ(o.devices.size(), 254u);
  ASSERT_EQ(o.binds.size(), 254u);
  EXPECT_EQ(o.devices.front().address, 1);
  EXPECT_EQ(o.devices.back().address, 254);
  EXPECT_EQ(o.binds.back(), "127.0.1.254");
  EXPECT_TRUE(o.fleet);
}

// Each device takes its own address as ipAddress, while the code2 form, reply delay and port are
// shared by all.
TEST(DevsimOptions, EachFleetDeviceReportsItsOwnAddressAndSharedSettings) {
  const auto result = parse({"--fleet", "127.0.3.9-127.0.3.10", "--code", "139", "--code2-form", "59",
                             "--reply-delay", "20", "--port", "19600"});
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<std::string>(result);
  const Options& o = std::get<Options>(result);
  ASSERT_EQ(o.devices.size(), 2u);
  EXPECT_EQ(o.devices[0].ipAddress, (std::array<std::uint8_t, 4>{127, 0, 3, 9}));
  EXPECT_EQ(o.devices[1].ipAddress, (std::array<std::uint8_t, 4>{127, 0, 3, 10}));
  for (const DeviceSetup& d : o.devices) EXPECT_EQ(d.code2Form, Code2Form::Short59);
  EXPECT_EQ(o.replyDelay.count(), 20);
  EXPECT_EQ(o.port, 19600);
}

TEST(DevsimOptions, Code2FormReachesEveryDevice) {
  // --code2-form comes after both --device options and still reaches both, so its place on the
  // line does not matter.
  const auto result = parse({"--pty", "--device", "1:2", "--device", "2:6", "--code2-form", "59"});
  ASSERT_TRUE(std::holds_alternative<Options>(result));
  for (const DeviceSetup& d : std::get<Options>(result).devices) EXPECT_EQ(d.code2Form, Code2Form::Short59);
}

TEST(DevsimOptions, ReplyDelayIsZeroUnlessAsked) {
  const auto plain = parse({"--code", "2"});
  ASSERT_TRUE(std::holds_alternative<Options>(plain));
  EXPECT_EQ(std::get<Options>(plain).replyDelay.count(), 0);
  const auto delayed = parse({"--code", "2", "--reply-delay", "1500"});
  ASSERT_TRUE(std::holds_alternative<Options>(delayed)) << std::get<std::string>(delayed);
  EXPECT_EQ(std::get<Options>(delayed).replyDelay.count(), 1500);
}

// With --bind and no fleet, the single device reports the bound address as its ipAddress.
TEST(DevsimOptions, BoundAddressIsTheIpAddressCode139Reports) {
  const auto result = parse({"--bind", "127.0.0.3", "--code", "139", "--id", "9"});
  ASSERT_TRUE(std::holds_alternative<Options>(result));
  const auto ip = std::get<Options>(result).devices.at(0).ipAddress;
  EXPECT_EQ(ip, (std::array<std::uint8_t, 4>{127, 0, 0, 3}));
}

// Keys come out in a fixed order with numbers in decimal. With an empty sender, the from key is
// left out altogether.
TEST(DevsimVerboseLines, RecvCarriesTheRequestAndItsSender) {
  const Request r{0x20, 0x01, 0xFF, 1, 0xFE, {}};
  EXPECT_EQ(RecvEvent(r, "127.0.0.1:19522"),
            R"({"event":"recv","cmd":254,"id":1,"screen":1,"code":255,"data":[],"from":"127.0.0.1:19522"})");
  const Request w{0x00, 0x02, 0x02, 3, 0x01, {90, 0, 255}};
  EXPECT_EQ(RecvEvent(w, ""), R"({"event":"recv","cmd":1,"id":3,"screen":2,"code":2,"data":[90,0,255]})");
}

// A third argument adds an at key after from, naming the fleet address that took the request.
TEST(DevsimVerboseLines, RecvNamesTheFleetDeviceThatReceivedIt) {
  const Request r{0x20, 0x01, 0xFF, 7, 0xFE, {}};
  EXPECT_EQ(RecvEvent(r, "127.0.0.1:40000", "127.0.1.7:19523"),
            R"({"event":"recv","cmd":254,"id":7,"screen":1,"code":255,"data":[],"from":"127.0.0.1:40000",)"
            R"("at":"127.0.1.7:19523"})");
}

// The double quote in the path is escaped with a backslash, so the line stays valid JSON.
TEST(DevsimVerboseLines, ReadyEscapesThePath) {
  EXPECT_EQ(ReadyEvent("serial", "/tmp/a\"b"), R"({"event":"ready","transport":"serial","at":"/tmp/a\"b"})");
}

}  // namespace
}  // namespace corvane::devsim
