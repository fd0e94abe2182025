/*
 * Checks that v31::Compose packs a UMD record into an 18-byte packet. The first byte is the
 * address, clamped to 0..126, with the top bit set. The second byte holds T1 to T4 in bits 0 to 3
 * and the brightness, clamped to 0..3, in bits 4 and 5. A tally of 1 or 3 sets its bit and 2 does
 * not. The last 16 bytes are the label, cut or zero-padded. Compose also writes the clamped
 * address and brightness back into its argument.
 */
#include "tlsumd/v3.1/umd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace v31 = corvane::tlsumd::v31;
using Bytes = std::vector<std::uint8_t>;

// Each whitespace-separated token is read as base-16, so "80 2a" gives {0x80, 0x2a}.
Bytes bytesFromHex(std::string_view text) {
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

// The packet's 16 text bytes after `prefix`, padded with zeros.
Bytes withText(Bytes head, std::string_view text) {
  head.insert(head.end(), text.begin(), text.end());
  // Resizing to 18 pads short text with zeros and also cuts long text. A 20-letter label after the
  // 2 head bytes makes 22 bytes, and only its first 16 letters stay.
  head.resize(18, 0x00);
  return head;
}

// The defaults leave every tally off, brightness 0 and the label empty, so each case sets only the
// fields it tests.
v31::UMD umd(std::int64_t address, std::int64_t brightness, std::int64_t t1 = 0, std::int64_t t2 = 0,
             std::int64_t t3 = 0, std::int64_t t4 = 0, std::string label = "") {
  v31::UMD u;
  u.Address = address;
  u.Brightness = brightness;
  u.T1 = t1;
  u.T2 = t2;
  u.T3 = t3;
  u.T4 = t4;
  u.Label = std::move(label);
  return u;
}

struct ComposeCase {
  std::string name;
  v31::UMD input;
  Bytes packet;
};

class ComposeV31Test : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeV31Test, GivesTheGoldenPacket) {
  v31::UMD input = GetParam().input;
  const Bytes packet = v31::Compose(input);
  // The size is asserted first, so a packet of the wrong length stops before the byte-by-byte
  // comparison.
  ASSERT_EQ(packet.size(), 18u);
  EXPECT_EQ(packet, GetParam().packet);
}

const std::string k20 = "ABCDEFGHIJKLMNOPQRST";
const std::string kSixTwoByte = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // é six times
// Nine two-byte characters make 18 bytes, two more than the label field holds.
const std::string kNineTwoByte = kSixTwoByte + "\xC3\xA9\xC3\xA9\xC3\xA9";

// Worked case for the cut: "x" plus 18 bytes is 19 bytes. The first 16 keep the x, seven whole
// two-byte characters and only the lead byte c3 of the eighth. Brightness 7 clamps to 3, and 3
// shifted into bits 4 and 5 gives 0x30.
INSTANTIATE_TEST_SUITE_P(
    Packets, ComposeV31Test,
    ::testing::Values(
        ComposeCase{"AllZero", umd(0, 0), withText(bytesFromHex("80 00"), "")},
        ComposeCase{"AddressAboveRange", umd(200, 0), withText(bytesFromHex("fe 00"), "")},
        ComposeCase{"AddressBelowRange", umd(-5, 0), withText(bytesFromHex("80 00"), "")},
        ComposeCase{"AddressExtremes", umd(INT64_MAX, 0), withText(bytesFromHex("fe 00"), "")},
        ComposeCase{"LastAddress", umd(126, 0), withText(bytesFromHex("fe 00"), "")},
        ComposeCase{"BrightnessAboveRange", umd(0, 7), withText(bytesFromHex("80 30"), "")},
        ComposeCase{"BrightnessBelowRange", umd(0, -1), withText(bytesFromHex("80 00"), "")},
        ComposeCase{"TallyTwoIsOff", umd(0, 0, 2), withText(bytesFromHex("80 00"), "")},
        ComposeCase{"TallyThreeIsOn", umd(0, 0, 3), withText(bytesFromHex("80 01"), "")},
        ComposeCase{"TalliesOneAndThreeBrightnessTwo", umd(0, 2, 1, 0, 1), withText(bytesFromHex("80 25"), "")},
        ComposeCase{"EachTallyItsBit", umd(1, 0, 0, 1, 0, 1), withText(bytesFromHex("81 0a"), "")},
        ComposeCase{"TopBitsStayZero", umd(0, 3, 1, 1, 1, 1), withText(bytesFromHex("80 3f"), "")},
        ComposeCase{"LongLabelCut", umd(0, 0, 0, 0, 0, 0, k20), withText(bytesFromHex("80 00"), "ABCDEFGHIJKLMNOP")},
        ComposeCase{"ShortLabelPadded", umd(0, 0, 0, 0, 0, 0, "CAM 1"),
                    bytesFromHex("80 00 43 41 4d 20 31 00 00 00 00 00 00 00 00 00 00 00")},
        ComposeCase{"TwoByteCharactersKept", umd(0, 0, 0, 0, 0, 0, kSixTwoByte),
                    bytesFromHex("80 00 c3 a9 c3 a9 c3 a9 c3 a9 c3 a9 c3 a9 00 00 00 00")},
        ComposeCase{"CutMaySplitACharacter", umd(0, 0, 0, 0, 0, 0, "x" + kNineTwoByte),
                    bytesFromHex("80 00 78 c3 a9 c3 a9 c3 a9 c3 a9 c3 a9 c3 a9 c3 a9 c3")}),
    [](const auto& info) { return info.param.name; });

// Only Address (300 becomes 126) and Brightness (-4 becomes 0) change in the argument. The
// out-of-range tallies, IP, Port and Version stay as given.
TEST(ComposeV31, WritesTheClampedValuesBackAndNothingElse) {
  v31::UMD input = umd(300, -4, 5, 6, 7, 8, "x");
  input.IP = "10.0.0.1";
  input.Port = 70000;
  input.Version = "3.1";
  v31::UMD expected = input;
  expected.Address = 126;
  expected.Brightness = 0;
  // The returned packet is dropped; only the change to the argument is checked.
  v31::Compose(input);
  EXPECT_EQ(input, expected);
}

}  // namespace
