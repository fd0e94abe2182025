// The simulated monitors' answers: request bytes in, reply bytes out, and what
// a fresh monitor of each code reports in its "read" reply.
#include "devsim/device.h"
#include "devsim/frame.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace corvane::devsim {
namespace {

using test::Hex;
using test::ToHex;

// The IP address's last byte follows the device address. Code 2 devices default to the 60-value
// form.
DeviceSetup setup(std::uint8_t address, std::uint8_t code, std::vector<std::uint8_t> screens,
                Code2Form form = Code2Form::Long60) {
  DeviceSetup s;
  s.address = address;
  s.code = code;
  s.screens = std::move(screens);
  s.code2Form = form;
  s.ipAddress = {192, 168, 1, address};
  return s;
}

// A code 2 monitor with screens 1 and 2 at address 3 and a code 139 monitor
// with screen 1 at address 7, on one line.
Bus twoDevices() { return Bus({Device(setup(3, 2, {1, 2})), Device(setup(7, 139, {1}))}); }

// The whole hex string goes through one FrameReader, so it may hold several frames. Every reply
// the bus gives to each request is encoded back to hex, in the bus's order.
std::vector<std::string> answer(Bus& bus, const char* requestHex) {
  FrameReader reader;
  std::vector<std::string> out;
  for (const Request& r : reader.Feed(Hex(requestHex))) {
    for (const Reply& reply : bus.Answer(r)) out.push_back(ToHex(EncodeReply(reply)));
  }
  return out;
}

// ---- answers byte for byte ----------------------------------------------------

struct AnswerCase {
  const char* name;
  const char* request;
  std::vector<std::string> replies;
};

class DevsimAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(DevsimAnswers, ReplyBytes) {
  // Each case builds a fresh bus, so a write in one case cannot show in another.
  Bus bus = twoDevices();
  EXPECT_EQ(answer(bus, GetParam().request), GetParam().replies);
}

// Request frames are 5A, two length bytes low first, three type bytes with the screen second, 00,
// address, command, data, checksum and DD. The checksum is the low byte of the sum before it; for
// SearchOwnAddress, 5A+0B+03+FF = 0x167, giving 67. A reply with no data is 0C long, with a 00
// after the command. Replies carry the device's code in the third type byte (02 or 8B) and echo
// the first type byte and the screen. A LAN search of address FF gets both devices, lower address
// first. Missing screens, screen 0, absent addresses and unnamed or reply commands get silence.
INSTANTIATE_TEST_SUITE_P(
    Device, DevsimAnswers,
    ::testing::Values(
        AnswerCase{"SearchOwnAddress", "5A 0B 00 00 00 00 00 03 FF 67 DD", {"5A 0C 00 00 00 02 00 03 FF 00 6A DD"}},
        AnswerCase{"SearchBroadcastOnLan",
                   "5A 0B 00 20 00 FF 00 FF FF 82 DD",
                   {"5A 0C 00 20 00 02 00 03 FF 00 8A DD", "5A 0C 00 20 00 8B 00 07 FF 00 17 DD"}},
        AnswerCase{"SearchEchoesScreen", "5A 0B 00 00 01 00 00 07 FF 6C DD", {"5A 0C 00 00 01 8B 00 07 FF 00 F8 DD"}},
        AnswerCase{"SearchAbsentAddress", "5A 0B 00 00 00 00 00 09 FF 6D DD", {}},
        AnswerCase{"ReadLackingScreen", "5A 0B 00 00 04 02 00 03 FE 6C DD", {}},
        AnswerCase{"ReadScreenZero", "5A 0B 00 00 00 00 00 03 FE 66 DD", {}},
        AnswerCase{"WriteAcknowledged",
                   "5A 12 00 00 02 02 00 03 01 5A 32 32 32 32 50 01 E7 DD",
                   {"5A 0C 00 00 02 02 00 03 01 00 6E DD"}},
        AnswerCase{"WriteOnLanAcknowledged",
                   "5A 0F 00 20 01 FF 00 07 0C 00 00 00 00 9C DD",
                   {"5A 0C 00 20 01 8B 00 07 0C 00 25 DD"}},
        AnswerCase{"WriteLackingScreen", "5A 12 00 00 04 02 00 03 01 01 02 03 04 05 06 07 92 DD", {}},
        AnswerCase{"WriteAbsentAddress", "5A 12 00 00 01 02 00 09 01 01 02 03 04 05 06 07 95 DD", {}},
        AnswerCase{"ReadMac",
                   "5A 0B 00 00 00 00 00 07 F2 5E DD",
                   {"5A 12 00 00 00 8B 00 07 F2 00 02 43 56 8B 00 07 1D DD"}},
        AnswerCase{"WriteMacShortKeepsMac",
                   "5A 10 00 00 00 00 00 03 F1 01 02 03 04 05 6D DD",
                   {"5A 12 00 00 00 02 00 03 F1 00 02 43 56 02 00 03 02 DD"}},
        AnswerCase{"FpgaId", "5A 0B 00 00 00 00 00 03 F0 58 DD", {"5A 10 00 00 00 02 00 03 F0 00 13 90 02 01 05 DD"}},
        AnswerCase{"UnnamedCommandIgnored", "5A 0C 00 00 01 02 00 03 06 01 73 DD", {}},
        AnswerCase{"ReplyCodeNotARequest", "5A 0B 00 00 01 02 00 03 20 8B DD", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevsimMacAddress, WriteMacChangesItForEveryLaterReply) {
  Bus bus = twoDevices();
  // The write to address 7 is acknowledged with the new six bytes, and the MAC read that follows
  // returns them too. This shows the stored value changed, not only the echo.
  EXPECT_EQ(answer(bus, "5A 11 00 00 00 00 00 07 F1 0A 1B 2C 3D 4E 5F 9E DD"),
            std::vector<std::string>{"5A 12 00 00 00 8B 00 07 F1 00 0A 1B 2C 3D 4E 5F 2A DD"});
  EXPECT_EQ(answer(bus, "5A 0B 00 00 00 00 00 07 F2 5E DD"),
            std::vector<std::string>{"5A 12 00 00 00 8B 00 07 F2 00 0A 1B 2C 3D 4E 5F 2B DD"});
  // Code 139 reports its MAC in every screen's "read" reply too.
  const auto replies = bus.Answer(Request{0x00, 0x01, 0x8B, 7, cmd::kRead, {}});
  ASSERT_EQ(replies.size(), 1u);
  const Reply* reply = &replies[0];
  // Data bytes 99 to 104 of code 139's read reply hold the MAC, the same offset as in the fresh
  // Code139 payload.
  EXPECT_EQ(ToHex(Bytes(reply->Data.begin() + 99, reply->Data.begin() + 105)), "0A 1B 2C 3D 4E 5F");
}

// ---- a fresh monitor's "read" reply -------------------------------------------

// A payload described by what it holds: everything not named is 0.
using Part = std::pair<std::size_t, Bytes>;

// The text's bytes, without a terminating zero.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes payload(std::size_t length, const std::vector<Part>& parts) {
  Bytes out(length, 0);
  // Parts are copied at their offsets into a zeroed buffer; each part must fit inside length.
  for (const auto& [index, bytes] : parts) std::copy(bytes.begin(), bytes.end(), out.begin() + index);
  return out;
}

struct FreshCase {
  const char* name;
  DeviceSetup setup;
  std::uint8_t screen;
  Bytes expected;
};

class DevsimFreshRead : public ::testing::TestWithParam<FreshCase> {};

TEST_P(DevsimFreshRead, ReportsThePowerOnState) {
  const FreshCase& c = GetParam();
  Device device(c.setup);
  // The first type byte 0x20 and code byte 0xFF match the LAN broadcast requests. The reply must
  // still give the device's own screen in DeviceType2 and its own code in DeviceType3.
  const auto reply = device.Answer(Request{0x20, c.screen, 0xFF, c.setup.address, cmd::kRead, {}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->DeviceType2, c.screen);
  EXPECT_EQ(reply->DeviceType3, c.setup.code);
  EXPECT_EQ(reply->DeviceId, c.setup.address);
  EXPECT_EQ(reply->Command, cmd::kRead);
  EXPECT_EQ(ToHex(reply->Data), ToHex(c.expected));
}

const Bytes kPicture = Hex("32 32 32 32 32 50 01");  // levels 50, backlight 80, colour temperature 1

// Code 2's short form shifts every part from offset 19 on one lower than the long form (20 to 19,
// 21 to 20, 39 to 38, 57 to 56). It also reports a different resolution text. Code 6 keeps the
// long-form offsets within 59 bytes. Each device name text holds the code and address of its
// setup.
INSTANTIATE_TEST_SUITE_P(
    Device, DevsimFreshRead,
    ::testing::Values(
        FreshCase{"Code2Of60ValuesScreen2", setup(3, 2, {1, 2}), 2,
                  payload(60, {{0, kPicture},
                               {10, Hex("02 1E")},
                               {20, Hex("08")},
                               {21, text("3840x2160p50")},
                               {39, text("DEVSIM 2-3")},
                               {57, Hex("10 32")}})},
        FreshCase{"Code2Of59Values", setup(3, 2, {1}, Code2Form::Short59), 1,
                  payload(59, {{0, kPicture},
                               {10, Hex("02 1E")},
                               {19, Hex("08")},
                               {20, text("1920x1080p59.94")},
                               {38, text("DEVSIM 2-3")},
                               {56, Hex("10 32")}})},
        FreshCase{"Code6", setup(5, 6, {1}), 1,
                  payload(59, {{0, kPicture},
                               {10, Hex("02 1E")},
                               {20, Hex("08")},
                               {21, text("1920x1080p59.94")},
                               {39, text("DEVSIM 6-5")},
                               {57, Hex("10 32")}})},
        FreshCase{"Code135", setup(5, 135, {8}), 8,
                  payload(59, {{0, kPicture},
                               {10, Hex("02 1E")},
                               {21, text("1280x720p60")},
                               {39, text("DEVSIM 135-5")}})},
        FreshCase{"Code138", setup(5, 138, {1}), 1,
                  payload(47, {{0, Hex("32 32 32 02 50 02")},
                               {13, text("1920x1080p59.94")},
                               {31, text("DEVSIM 138-5")}})},
        FreshCase{"Code139", setup(7, 139, {1}), 1,
                  payload(143, {{0, Hex("00 10 32")},
                                {3, Hex("32 32 32 32 32 50 01")},
                                {12, Hex("02 1E")},
                                {22, Hex("08")},
                                {25, text("1920x1080p59.94")},
                                {43, text("DEVSIM 139-7")},
                                {62, Hex("80 80 80 01 00 01 00 01 00")},
                                {71, Hex("03 C0 0B 40 02 1C 06 54")},
                                {79, Hex("20")},
                                {82, Hex("32 50 0A")},
                                {86, Hex("07 C0 A8 01 07 FF FF FF 00 C0 A8 01 01")},
                                {99, Hex("02 43 56 8B 00 07")},
                                {105, text("CV139000000000000007")},
                                {125, Hex("32 55")},
                                {139, Hex("32 32")}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's reply parser restarts at every 0x5A it sees, so a reply with
// 0x5A in its data never reaches the browser. A fresh monitor must not send
// one, or a demo would show nothing until someone changes a setting. (Only an
// address of 90 puts it there, as the address itself, and the address shows
// elsewhere only as decimal digits; a checksum of 0x5A is chance and beyond a
// device's say.)
TEST(DevsimFreshPayload, CarriesNoStartByte) {
  // The loops cover every code, both code 2 forms, addresses around 90 and at the ends of the
  // range, every single-bit screen, and the three read commands.
  for (const std::uint8_t code : kDeviceCodes) {
    for (const Code2Form form : {Code2Form::Long60, Code2Form::Short59}) {
      // Address 90 is left out, as the comment above explains.
      for (const unsigned address : {1, 89, 91, 254}) {
        Device device(setup(static_cast<std::uint8_t>(address), code, {1, 2, 4, 8, 16, 32, 64, 128}, form));
        // Screens 1 through 128 are each one bit, the only kind of screen value the model accepts
        // (ScreenOfTwoBits is refused).
        for (unsigned screen = 1; screen <= 128; screen <<= 1) {
          for (const std::uint8_t command : {cmd::kRead, cmd::kReadMac, cmd::kFpgaId}) {
            const auto reply = device.Answer(Request{0x20, static_cast<std::uint8_t>(screen), 0xFF,
                                                     static_cast<std::uint8_t>(address), command, {}});
            ASSERT_TRUE(reply.has_value());
            // The first offending reply stops the test and prints its code, address, screen,
            // command and payload.
            ASSERT_EQ(std::count(reply->Data.begin(), reply->Data.end(), kFrameStart), 0)
                << "code " << int(code) << " address " << address << " screen " << screen << " command "
                << int(command) << ": " << ToHex(reply->Data);
          }
        }
      }
    }
  }
}

// ---- what the model refuses ---------------------------------------------------

struct BadSetupCase {
  const char* name;
  DeviceSetup setup;
};

class DevsimBadSetup : public ::testing::TestWithParam<BadSetupCase> {};

// Each setup below must make the Device constructor throw invalid_argument.
TEST_P(DevsimBadSetup, IsRefused) { EXPECT_THROW(Device{GetParam().setup}, std::invalid_argument); }

// The cases are code 7, address 0, address 255 (the address searches use to reach everyone), no
// screens, and a screen value with two bits set.
INSTANTIATE_TEST_SUITE_P(Device, DevsimBadSetup,
                         ::testing::Values(BadSetupCase{"UnknownCode", setup(1, 7, {1})},
                                           BadSetupCase{"AddressZero", setup(0, 2, {1})},
                                           BadSetupCase{"BroadcastAddress", setup(255, 2, {1})},
                                           BadSetupCase{"NoScreen", setup(1, 2, {})},
                                           BadSetupCase{"ScreenOfTwoBits", setup(1, 2, {3})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DevsimBusOfDevices, RefusesTwoDevicesAtOneAddress) {
  // Two devices at address 3 make Bus throw, even though their codes differ.
  EXPECT_THROW(Bus({Device(setup(3, 2, {1})), Device(setup(3, 6, {1}))}), std::invalid_argument);
}

}  // namespace
}  // namespace corvane::devsim
