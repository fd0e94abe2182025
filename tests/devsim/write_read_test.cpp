// A write changes the monitor the way the device would: the next "read"
// reports it at the reply's own places, and nothing else moves. The expected
// bytes are worked out by hand, not taken from the simulator's own tables.
#include "devsim/device.h"
#include "devsim/frame.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace corvane::devsim {
namespace {

using test::Hex;
using test::ToHex;

// Builds a two-screen setup at address 4 with the given code and code2 form; every parameter row
// and every scope test starts from one of these.
DeviceSetup setup(std::uint8_t code, Code2Form form = Code2Form::Long60) {
  DeviceSetup s;
  s.address = 4;
  s.code = code;
  s.screens = {1, 2};
  s.code2Form = form;
  s.ipAddress = {192, 168, 1, 4};
  return s;
}

// Returns the data of a "read" of one screen, or an empty Bytes when the device gives no reply, so
// a missing reply shows up as a failed assertion rather than a crash.
Bytes readData(Device& device, std::uint8_t screen) {
  const auto reply = device.Answer(Request{0x20, screen, 0xFF, 4, cmd::kRead, {}});
  return reply ? reply->Data : Bytes{};
}

// True only when the device answers, echoes the same command and carries no data; a refused write,
// or one answered with data, fails the ASSERT_TRUE at each call site.
bool write(Device& device, std::uint8_t screen, std::uint8_t command, const Bytes& data) {
  const auto reply = device.Answer(Request{0x20, screen, 0xFF, 4, command, data});
  return reply && reply->Command == command && reply->Data.empty();
}

// Copies the characters of s byte for byte with no terminator, so text("SN123") is five bytes.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Concatenates the parts in order; for example join({kPortHead, text("SN")}) is 20 + 2 = 22 bytes.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bytes of the "read" reply that change, by index.
using Changes = std::vector<std::pair<std::size_t, Bytes>>;

// One parameter row: name becomes the gtest case name, setup and command say what is written with
// payload, and changes lists the offsets in screen 1's read data that must differ afterwards;
// every byte not listed must keep its value from before the write.
struct RoundTrip {
  const char* name;
  DeviceSetup setup;
  std::uint8_t command;
  Bytes payload;
  Changes changes;
};

class DevsimWriteThenRead : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DevsimWriteThenRead, ReportsTheWriteAndNothingElse) {
  const RoundTrip& c = GetParam();
  Device device(c.setup);
  // The expectation is the device's own first read with only the listed bytes overwritten, so the
  // default values never have to be spelled out in the tables.
  Bytes expected = readData(device, 1);
  for (const auto& [index, bytes] : c.changes) {
    // Keeps each overlay inside the reply; if the first read came back empty, any non-empty change
    // list fails here.
    ASSERT_LE(index + bytes.size(), expected.size());
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(index));
  }
  ASSERT_TRUE(write(device, 1, c.command, c.payload));
  EXPECT_EQ(ToHex(readData(device, 1)), ToHex(expected));
  // The same write, and a reply already read, change nothing further.
  ASSERT_TRUE(write(device, 1, c.command, c.payload));
  // Writing the same payload a second time must leave the read unchanged, so a write neither adds
  // to nor toggles what the first one set.
  EXPECT_EQ(ToHex(readData(device, 1)), ToHex(expected));
}

// 16 bytes: the five characters, then eleven zeros.
const Bytes kCam1 = join({text("CAM 1"), Bytes(11, 0)});
// 19 bytes: one leading byte, the 16-byte label, then two trailing bytes. In every suite the read
// shows only the leading byte and the trailing pair, the last of which reads back as 0E rather
// than FE; the label moves no read byte.
const Bytes kUmdPayload = join({Hex("2B"), kCam1, Hex("E9 FE")});

// Under code 2, a Source write is split: its first byte lands at 7 and the other two at 57. A
// fourth audio value is kept, while a written 37 in the second audio byte reads back as 27, with
// its trailing 00 dropped.
INSTANTIATE_TEST_SUITE_P(
    Code2Of60Values, DevsimWriteThenRead,
    ::testing::Values(
        RoundTrip{"Source", setup(2), cmd::kSource, Hex("15 21 43"), {{7, Hex("15")}, {57, Hex("21 43")}}},
        RoundTrip{"Picture", setup(2), cmd::kPicture, Hex("0A 14 1E 28 32 3C 03"), {{0, Hex("0A 14 1E 28 32 3C 03")}}},
        RoundTrip{"Marker", setup(2), cmd::kMarker, Hex("0C 53 7F"), {{8, Hex("0C 53 7F")}}},
        RoundTrip{"Funcs", setup(2), cmd::kFuncs, Hex("A9 F0 6E FD 20"), {{15, Hex("A9 F0 6E FD 20")}}},
        RoundTrip{"AudioWithLevelMeterChoice", setup(2), cmd::kAudio, Hex("4D 27 3C 04"),
                  {{11, Hex("4D 27 3C 04")}}},
        RoundTrip{"AudioHasNoOnOffLevelMeter", setup(2), cmd::kAudio, Hex("4D 37 3C 00"), {{11, Hex("4D 27 3C")}}},
        RoundTrip{"AudioOfThreeValuesKeepsTheChoice", setup(2), cmd::kAudio, Hex("4D 27 3C"),
                  {{11, Hex("4D 27 3C")}}},
        RoundTrip{"Umd", setup(2), cmd::kUmd, kUmdPayload, {{20, Hex("2B")}, {55, Hex("E9 0E")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The Short59 form keeps Source's first byte at 7 and Audio at 11, but every later field sits one
// byte lower than under Long60 (57 to 56, 15 to 14, 20 to 19, 55 to 54). A fourth audio value is
// dropped here instead of kept.
INSTANTIATE_TEST_SUITE_P(
    Code2Of59Values, DevsimWriteThenRead,
    ::testing::Values(
        RoundTrip{"Source", setup(2, Code2Form::Short59), cmd::kSource, Hex("15 21 43"),
                  {{7, Hex("15")}, {56, Hex("21 43")}}},
        RoundTrip{"Funcs", setup(2, Code2Form::Short59), cmd::kFuncs, Hex("A9 F0 6E FD 20"),
                  {{14, Hex("A9 F0 6E FD 20")}}},
        RoundTrip{"AudioWithOnOffLevelMeter", setup(2, Code2Form::Short59), cmd::kAudio, Hex("4D 37 3C"),
                  {{11, Hex("4D 37 3C")}}},
        RoundTrip{"AudioFourthValueIgnored", setup(2, Code2Form::Short59), cmd::kAudio, Hex("4D 27 3C 04"),
                  {{11, Hex("4D 27 3C")}}},
        RoundTrip{"Umd", setup(2, Code2Form::Short59), cmd::kUmd, kUmdPayload,
                  {{19, Hex("2B")}, {54, Hex("E9 0E")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Code 6 uses code 2's offsets, but Funcs is masked: a payload of mostly set bits reads back as 89
// 00 70 1D 20. Audio keeps two of its three values, whatever the third holds.
INSTANTIATE_TEST_SUITE_P(
    Code6, DevsimWriteThenRead,
    ::testing::Values(
        RoundTrip{"Source", setup(6), cmd::kSource, Hex("B5 21 43"), {{7, Hex("B5")}, {57, Hex("21 43")}}},
        RoundTrip{"Picture", setup(6), cmd::kPicture, Hex("0A 14 1E 28 32 3C 03"), {{0, Hex("0A 14 1E 28 32 3C 03")}}},
        RoundTrip{"Marker", setup(6), cmd::kMarker, Hex("0C 53 7F"), {{8, Hex("0C 53 7F")}}},
        RoundTrip{"Funcs", setup(6), cmd::kFuncs, Hex("89 00 40 1D 20"), {{15, Hex("89 00 40 1D 20")}}},
        RoundTrip{"FuncsBitsWithoutFieldIgnored", setup(6), cmd::kFuncs, Hex("B9 FF 7F FF FF"),
                  {{15, Hex("89 00 70 1D 20")}}},
        RoundTrip{"Audio", setup(6), cmd::kAudio, Hex("28 13 00"), {{11, Hex("28 13")}}},
        RoundTrip{"AudioReservedValueIgnored", setup(6), cmd::kAudio, Hex("28 13 FF"), {{11, Hex("28 13")}}},
        RoundTrip{"Umd", setup(6), cmd::kUmd, kUmdPayload, {{20, Hex("2B")}, {55, Hex("E9 0E")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Under code 135, Source and Umd take one byte each, Funcs keeps a fifth byte of 25, and Audio
// reads back all three values.
INSTANTIATE_TEST_SUITE_P(
    Code135, DevsimWriteThenRead,
    ::testing::Values(
        RoundTrip{"SourceIsOneValue", setup(135), cmd::kSource, Hex("06"), {{7, Hex("06")}}},
        RoundTrip{"Picture", setup(135), cmd::kPicture, Hex("0A 14 1E 28 32 3C 03"),
                  {{0, Hex("0A 14 1E 28 32 3C 03")}}},
        RoundTrip{"Marker", setup(135), cmd::kMarker, Hex("0C 53 7F"), {{8, Hex("0C 53 7F")}}},
        RoundTrip{"FuncsWithFullMode", setup(135), cmd::kFuncs, Hex("A9 F0 6E FD 25"), {{15, Hex("A9 F0 6E FD 25")}}},
        RoundTrip{"Audio", setup(135), cmd::kAudio, Hex("28 10 07"), {{11, Hex("28 10 07")}}},
        RoundTrip{"UmdIsTallyOnly", setup(135), cmd::kUmd, Hex("30"), {{20, Hex("30")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Code 138 lays the fields out differently: a six-byte Picture at 0, Funcs at 6, Display at 8 and
// Source at 12.
INSTANTIATE_TEST_SUITE_P(
    Code138, DevsimWriteThenRead,
    ::testing::Values(
        RoundTrip{"PictureWithoutTint", setup(138), cmd::kPicture, Hex("0A 14 1E 04 32 05"),
                  {{0, Hex("0A 14 1E 04 32 05")}}},
        RoundTrip{"Funcs", setup(138), cmd::kFuncs, Hex("B4 53"), {{6, Hex("B4 53")}}},
        RoundTrip{"Source", setup(138), cmd::kSource, Hex("05"), {{12, Hex("05")}}},
        RoundTrip{"Display", setup(138), cmd::kDisplay, Hex("98 34 12 D5"), {{8, Hex("98 34 12 D5")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// DHCP on, RS type 3, baud rate choice 2, RS address 17, then IP address,
// mask, gateway and MAC: the "read" reply holds them in the same order.
const Bytes kPortHead = Hex("E8 11 0A 00 00 09 FF FF 00 00 0A 00 00 01 A0 B1 C2 D3 E4 F5");

// Under code 139 the blocks follow one another: the Port block runs 40 bytes from 85 (the 20-byte
// head plus a 20-byte serial, zero-padded or cut to fit), Gpi takes 10 bytes from 125, and System
// starts at 135. In Display and Frame, each listed pair of bytes is swapped, so 2C 01 reads back
// as 01 2C.
INSTANTIATE_TEST_SUITE_P(
    Code139, DevsimWriteThenRead,
    ::testing::Values(
        RoundTrip{"Source", setup(139), cmd::kSource, Hex("70 21 54"), {{0, Hex("70 21 54")}}},
        RoundTrip{"Picture", setup(139), cmd::kPicture, Hex("0A 14 1E 28 32 3C 1D"),
                  {{3, Hex("0A 14 1E 28 32 3C 1D")}}},
        RoundTrip{"Marker", setup(139), cmd::kMarker, Hex("8C 53 7F"), {{10, Hex("8C 53 7F")}}},
        RoundTrip{"Audio", setup(139), cmd::kAudio, Hex("4D 27 C3 3C"), {{13, Hex("4D 27 C3 3C")}}},
        RoundTrip{"FuncsKeepTimecodeApartFromHVDelay", setup(139), cmd::kFuncs, Hex("A8 90 09 FF A4"),
                  {{17, Hex("A8 90 09 FF A4")}}},
        RoundTrip{"Umd", setup(139), cmd::kUmd, kUmdPayload, {{22, Hex("2B E9 0E")}}},
        RoundTrip{"DisplayOffsetsTurnHighByteFirst", setup(139), cmd::kDisplay,
                  Hex("FF B6 86 01 02 03 2C 01 FF 01 00 00"),
                  {{59, Hex("FF B6 86 01 02 03 01 2C 01 FF 00 00")}}},
        RoundTrip{"FrameMarkersTurnHighByteFirst", setup(139), cmd::kFrame,
                  Hex("00 0F 40 0B 01 00 70 08 E0 90 6C 64 4B 46"),
                  {{71, Hex("0F 00 0B 40 00 01 08 70 E0 90 6C 64 4B 46")}}},
        RoundTrip{"PortWithShortSerialNumberPadded", setup(139), cmd::kPort, join({kPortHead, text("SN123")}),
                  {{85, join({kPortHead, text("SN123"), Bytes(15, 0)})}}},
        RoundTrip{"PortWithLongSerialNumberCut", setup(139), cmd::kPort,
                  join({kPortHead, text("ABCDEFGHIJKLMNOPQRSTUV")}),
                  {{85, join({kPortHead, text("ABCDEFGHIJKLMNOPQRST")})}}},
        RoundTrip{"PortBaudRateChoiceOne", setup(139), cmd::kPort,
                  join({Hex("04 11 0A 00 00 09 FF FF 00 00 0A 00 00 01 A0 B1 C2 D3 E4 F5"), text("SN")}),
                  {{85, join({Hex("04 11 0A 00 00 09 FF FF 00 00 0A 00 00 01 A0 B1 C2 D3 E4 F5"), text("SN"),
                               Bytes(18, 0)})}}},
        RoundTrip{"Gpi", setup(139), cmd::kGpi, Hex("28 3C 01 02 03 04 05 06 07 08"),
                  {{125, Hex("28 3C 01 02 03 04 05 06 07 08")}}},
        RoundTrip{"SystemFlagsKeepPositions", setup(139), cmd::kSystem, Hex("EA AA AF F0"),
                  {{135, Hex("EA AA AF F0")}}},
        RoundTrip{"SystemWithPositions", setup(139), cmd::kSystem, Hex("EA AA AF F0 0A 14 1E 28"),
                  {{135, Hex("EA AA AF F0 0A 14 1E 28")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- which screen a write reaches ----------------------------------------------

TEST(DevsimWriteScope, PictureOfOneScreenLeavesTheOtherAlone) {
  Device device(setup(2));
  const Bytes screen1 = readData(device, 1);
  // Writes screen 2 while the baseline comes from screen 1, so the next check fails if the Picture
  // also reached screen 1.
  ASSERT_TRUE(write(device, 2, cmd::kPicture, Hex("0A 14 1E 28 32 3C 03")));
  EXPECT_EQ(ToHex(readData(device, 1)), ToHex(screen1));
  const Bytes screen2 = readData(device, 2);
  // For code 2, Picture sits at offset 0, so the first seven bytes of screen 2 are the payload
  // itself.
  EXPECT_EQ(ToHex(Bytes(screen2.begin(), screen2.begin() + 7)), "0A 14 1E 28 32 3C 03");
}

TEST(DevsimWriteScope, PortSettingsBelongToTheWholeMonitor) {
  Device device(setup(139));
  ASSERT_TRUE(write(device, 1, cmd::kPort, join({kPortHead, text("SN123")})));
  const Bytes screen2 = readData(device, 2);
  // Bytes 85 to 107 of screen 2 are the 20-byte head plus the "SN" of the serial, written through
  // screen 1.
  EXPECT_EQ(ToHex(Bytes(screen2.begin() + 85, screen2.begin() + 107)), ToHex(join({kPortHead, text("SN")})));
  // and "read_mac" tells the MAC that the port write set
  const auto mac = device.Answer(Request{0x20, 0, 0xFF, 4, cmd::kReadMac, {}});
  ASSERT_TRUE(mac.has_value());
  // These are bytes 14 to 19 of kPortHead.
  EXPECT_EQ(ToHex(mac->Data), "A0 B1 C2 D3 E4 F5");
}

TEST(DevsimWriteScope, WriteMacShowsInThePortSettingsOfEveryScreen) {
  Device device(setup(139));
  // Sent to screen 0 and checked only for having a reply; its data is not looked at.
  ASSERT_TRUE(device.Answer(Request{0x20, 0, 0xFF, 4, cmd::kWriteMac, Hex("0A 1B 2C 3D 4E 5F")}).has_value());
  for (const std::uint8_t screen : {1, 2}) {
    const Bytes data = readData(device, screen);
    // 99 is 85 + 14, the place where the MAC starts inside the port block.
    EXPECT_EQ(ToHex(Bytes(data.begin() + 99, data.begin() + 105)), "0A 1B 2C 3D 4E 5F") << int(screen);
  }
}

TEST(DevsimWriteScope, CommandTheCodeLacksIsAcknowledgedAndChangesNothing) {
  Device device(setup(135));
  const Bytes before = readData(device, 1);
  // Code 135 has no Display or System rows; both writes still get the empty-data echo that write()
  // wants, and the read afterwards must equal the one before.
  EXPECT_TRUE(write(device, 1, cmd::kDisplay, Hex("FF FF FF FF")));
  EXPECT_TRUE(write(device, 1, cmd::kSystem, Hex("FF FF FF FF")));
  EXPECT_EQ(ToHex(readData(device, 1)), ToHex(before));
}

}  // namespace
}  // namespace corvane::devsim
