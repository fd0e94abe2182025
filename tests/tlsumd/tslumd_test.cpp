/*
 * Tests the v5 packet builder against fixed byte sequences: Compose for whole packets, composeDMSG
 * for one display entry, utf16LEBytes for label conversion and wrapForStream for stream framing.
 * Parameterised tables give each case a name. The failure table compares the exact error text. The
 * limit tests trace where the 65,535-byte bounds on text and on the whole packet fall.
 */
#include "tlsumd/v5/tslumd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace v5 = corvane::tlsumd::v5;
using Bytes = std::vector<std::uint8_t>;

// Reads whitespace-separated hex pairs, so "0e 00" gives {0x0e, 0x00} and an empty string gives no
// bytes.
Bytes hex(std::string_view text) {
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

v5::DisplayMessage display(std::int64_t index, std::int64_t brightness, std::int64_t rh, std::int64_t lh,
                           std::int64_t txt, std::string label) {
  return v5::DisplayMessage{index, brightness, rh, lh, txt, std::move(label)};
}

// By default: screen 0, 8-bit text, no stream framing.
v5::ComposeMessage message(std::vector<v5::DisplayMessage> displays, std::int64_t screen = 0,
                           bool unicode = false, bool stream = false) {
  v5::ComposeMessage m;
  m.Screen = screen;
  m.Unicode = unicode;
  m.Stream = stream;
  m.Displays = std::move(displays);
  return m;
}

const v5::DisplayMessage kCam1 = display(1, 3, 1, 2, 0, "CAM1");

// ---------------------------------------------------------------- Compose

struct PacketCase {
  std::string name;
  v5::ComposeMessage input;
  std::string packet;
};

class ComposeV5Test : public ::testing::TestWithParam<PacketCase> {};

TEST_P(ComposeV5Test, GivesTheGoldenPacket) {
  // The copy lets the test check that Compose leaves its input unchanged.
  const v5::ComposeMessage before = GetParam().input;
  v5::Result packet = v5::Compose(GetParam().input);
  ASSERT_TRUE(packet) << packet.error();
  EXPECT_EQ(*packet, hex(GetParam().packet));
  EXPECT_EQ(GetParam().input, before);
}

// Out-of-range numbers are clamped, not rejected: screen -3 gives 00 00 and 70000 gives ff ff, and
// display indexes behave the same way. The first byte counts the rest of the packet; the worked
// example is 16 bytes, so it starts with 0x0e, which is 14. With Unicode set, CAM1 grows to eight
// bytes. With Stream set, fe 02 comes first and each fe inside is doubled, so screen 254 and index
// 254 each show up as fe fe.
INSTANTIATE_TEST_SUITE_P(
    Packets, ComposeV5Test,
    ::testing::Values(
        PacketCase{"WorkedExample", message({kCam1}), "0e 00 00 00 00 00 01 00 e1 00 04 00 43 41 4d 31"},
        PacketCase{"WorkedExampleUnicode", message({kCam1}, 0, true),
                   "12 00 00 01 00 00 01 00 e1 00 08 00 43 00 41 00 4d 00 31 00"},
        PacketCase{"ScreenBelowRange", message({kCam1}, -3), "0e 00 00 00 00 00 01 00 e1 00 04 00 43 41 4d 31"},
        PacketCase{"ScreenAboveRange", message({kCam1}, 70000),
                   "0e 00 00 00 ff ff 01 00 e1 00 04 00 43 41 4d 31"},
        PacketCase{"IndexBelowRange", message({display(-3, 0, 0, 0, 0, "")}), "0a 00 00 00 00 00 00 00 00 00 00 00"},
        PacketCase{"IndexAboveRange", message({display(70000, 0, 0, 0, 0, "")}),
                   "0a 00 00 00 00 00 ff ff 00 00 00 00"},
        PacketCase{"TallyAndBrightnessClamped", message({display(0, -1, 9, 0, 0, "")}),
                   "0a 00 00 00 00 00 00 00 03 00 00 00"},
        PacketCase{"EachControlFieldItsBits", message({display(0, 1, 0, 0, 2, ""), display(0, 0, 0, 3, 0, "")}),
                   "10 00 00 00 00 00 00 00 48 00 00 00 00 00 30 00 00 00"},
        PacketCase{"EmptyLabelGivesSixByteMessage", message({display(2, 0, 0, 0, 0, "")}),
                   "0a 00 00 00 00 00 02 00 00 00 00 00"},
        PacketCase{"EntriesInListOrder", message({display(5, 0, 1, 0, 0, "A"), display(6, 0, 0, 1, 0, "B")}, 3),
                   "12 00 00 00 03 00 05 00 01 00 01 00 41 06 00 10 00 01 00 42"},
        PacketCase{"Utf8BytesUnchangedWithoutUnicode", message({display(0, 0, 0, 0, 0, "\xC3\xA9")}),
                   "0c 00 00 00 00 00 00 00 00 00 02 00 c3 a9"},
        PacketCase{"StreamDoublesEveryFE", message({display(254, 0, 0, 0, 0, "")}, 254, false, true),
                   "fe 02 0a 00 00 00 fe fe 00 fe fe 00 00 00 00 00"},
        PacketCase{"StreamWithoutFE", message({kCam1}, 0, false, true),
                   "fe 02 0e 00 00 00 00 00 01 00 e1 00 04 00 43 41 4d 31"}),
    [](const auto& info) { return info.param.name; });

struct ErrorCase {
  std::string name;
  v5::ComposeMessage input;
  std::string error;
};

class ComposeV5ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ComposeV5ErrorTest, FailsWithTheExactText) {
  v5::Result packet = v5::Compose(GetParam().input);
  ASSERT_FALSE(packet) << "composed " << packet->size() << " bytes";
  EXPECT_EQ(packet.error(), GetParam().error);
}

// Every field except Displays is filled, so the first case fails on the empty list alone.
v5::ComposeMessage everythingButDisplays() {
  v5::ComposeMessage m = message({}, 7, true, true);
  m.IP = "10.0.0.2";
  m.Port = 19523;
  return m;
}

// In the first text case, 40000 characters become 80000 UTF-16 bytes, past the 65535-byte text
// limit, and 65536 plain bytes miss that limit by one. Two 40000-byte entries pass the text check
// but give a count of 4 + 2 × (6 + 40000) = 80016. One 65526-byte label gives 4 + 6 + 65526 =
// 65536, one over the packet limit.
INSTANTIATE_TEST_SUITE_P(
    Failures, ComposeV5ErrorTest,
    ::testing::Values(
        ErrorCase{"NoDisplays", everythingButDisplays(), "至少需要一个显示设备信息"},
        ErrorCase{"AsciiTextTooLongAsUtf16", message({display(0, 0, 0, 0, 0, std::string(40000, 'x'))}, 0, true),
                  "文本长度超出最大限制（65535字节）"},
        ErrorCase{"BmpTextTooLongAsUtf16",
                  [] {
                    std::string label;
                    for (int i = 0; i < 40000; ++i) label += "\xE4\xB8\xAD";  // 中
                    return message({display(0, 0, 0, 0, 0, label)}, 0, true);
                  }(),
                  "文本长度超出最大限制（65535字节）"},
        ErrorCase{"OneByteOverTheTextLimit", message({display(0, 0, 0, 0, 0, std::string(65536, 'a'))}),
                  "文本长度超出最大限制（65535字节）"},
        ErrorCase{"TwoEntriesTooLong",
                  message({display(0, 0, 0, 0, 0, std::string(40000, 'a')),
                           display(1, 0, 0, 0, 0, std::string(40000, 'b'))}),
                  "消息长度超出范围"},
        ErrorCase{"OneByteOverThePacketLimit", message({display(0, 0, 0, 0, 0, std::string(65526, 'a'))}),
                  "消息长度超出范围"}),
    [](const auto& info) { return info.param.name; });

// 30000 × 3 = 90000 UTF-8 bytes exceed the text limit, while the same text as UTF-16 is 60000
// bytes and passes, so the limit applies after conversion.
TEST(ComposeV5Limits, TheLimitCountsTheConvertedText) {
  std::string label;
  for (int i = 0; i < 30000; ++i) label += "\xE4\xB8\xAD";  // 中: 3 bytes in UTF-8, 2 in UTF-16
  v5::Result raw = v5::Compose(message({display(0, 0, 0, 0, 0, label)}, 0, false));
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error(), "文本长度超出最大限制（65535字节）");
  v5::Result utf16 = v5::Compose(message({display(0, 0, 0, 0, 0, label)}, 0, true));
  ASSERT_TRUE(utf16) << utf16.error();
  EXPECT_EQ(utf16->size(), 6u + 6u + 60000u);
}

TEST(ComposeV5Limits, LongestTextAndPacketPass) {
  v5::Result ascii = v5::Compose(message({display(0, 0, 0, 0, 0, std::string(40000, 'a'))}));
  ASSERT_TRUE(ascii) << ascii.error();
  EXPECT_EQ(ascii->size(), 6u + 6u + 40000u);

  // PBC 65,535: 4 header bytes after PBC, 6 message bytes, 65,525 text bytes.
  v5::Result longest = v5::Compose(message({display(0, 0, 0, 0, 0, std::string(65525, 'a'))}));
  ASSERT_TRUE(longest) << longest.error();
  // ff ff is the count of everything after the two count bytes: 65537 - 2 = 65535.
  EXPECT_EQ((*longest)[0], 0xFF);
  EXPECT_EQ((*longest)[1], 0xFF);
  EXPECT_EQ(longest->size(), 65537u);

  // composeDMSG alone accepts a 65535-byte label; its length ff ff sits at bytes 4 and 5, after
  // the two-byte index and control fields.
  v5::Result text = v5::composeDMSG(0, 0, 0, 0, 0, std::string(65535, 'a'), false);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ((*text)[4], 0xFF);
  EXPECT_EQ((*text)[5], 0xFF);
}

TEST(ComposeV5Stream, PbcCountsThePlainPacket) {
  // 0xFE in the index, in both label bytes and in both screen bytes gives five FE bytes for the
  // stream form to double.
  v5::ComposeMessage m = message({display(0xFE, 0, 0, 0, 0, "\xFE\xFE")}, 0xFEFE);
  v5::Result plain = v5::Compose(m);
  m.Stream = true;
  v5::Result stream = v5::Compose(m);
  ASSERT_TRUE(plain && stream);
  // The count matches the unframed packet minus its two count bytes; the bytes that stream framing
  // adds are not counted.
  EXPECT_EQ((*plain)[0], plain->size() - 2);
  EXPECT_EQ(*stream, v5::wrapForStream(*plain));
  EXPECT_EQ(stream->size(), plain->size() + 2 + 5);  // the start pair and five doubled bytes
}

// ------------------------------------------------------------ composeDMSG

TEST(ComposeDmsg, GivesIndexControlLengthAndText) {
  // Index 0x0102 is written low byte first as 02 01, followed by two control bytes, the label
  // length 04 00 and the label bytes as given.
  v5::Result dmsg = v5::composeDMSG(0x0102, 3, 1, 2, 0, "CAM1", false);
  ASSERT_TRUE(dmsg) << dmsg.error();
  EXPECT_EQ(*dmsg, hex("02 01 e1 00 04 00 43 41 4d 31"));
}

// ------------------------------------------------------------ utf16LEBytes

struct Utf16Case {
  std::string name;
  std::string text;
  std::string bytes;
};

class Utf16LEBytesTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16LEBytesTest, Encodes) { EXPECT_EQ(v5::utf16LEBytes(GetParam().text), hex(GetParam().bytes)); }

// Malformed UTF-8 becomes U+FFFD (fd ff). Overlong forms, encoded surrogates and values past
// U+10FFFF give one per byte, while a truncated sequence gives a single one. After a bad lead
// byte, the next byte is read afresh. Code points above U+FFFF become surrogate pairs, each unit
// low byte first.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16LEBytesTest,
    ::testing::Values(Utf16Case{"Empty", "", ""}, Utf16Case{"Ascii", "CAM1", "43 00 41 00 4d 00 31 00"},
                      Utf16Case{"TwoByte", "\xC3\xA9", "e9 00"},
                      Utf16Case{"ThreeByte", "\xE4\xB8\xAD", "2d 4e"},
                      Utf16Case{"LastBmpCharacter", "\xEF\xBF\xBF", "ff ff"},
                      Utf16Case{"AstralAsSurrogatePair", "\xF0\x9F\x98\x80", "3d d8 00 de"},
                      Utf16Case{"LastCodePoint", "\xF4\x8F\xBF\xBF", "ff db ff df"},
                      Utf16Case{"InvalidByte", "a\xFF" "b", "61 00 fd ff 62 00"},
                      Utf16Case{"LoneContinuation", "\x80", "fd ff"},
                      Utf16Case{"TruncatedSequenceIsOneReplacement", "\xE4\xB8" "A", "fd ff 41 00"},
                      Utf16Case{"TruncatedAtTheEnd", "\xF0\x9F\x98", "fd ff"},
                      Utf16Case{"OverlongForm", "\xC0\xAF", "fd ff fd ff"},
                      Utf16Case{"OverlongThreeByte", "\xE0\x80\xAF", "fd ff fd ff fd ff"},
                      Utf16Case{"EncodedSurrogate", "\xED\xA0\x80", "fd ff fd ff fd ff"},
                      Utf16Case{"BeyondLastCodePoint", "\xF4\x90\x80\x80", "fd ff fd ff fd ff fd ff"},
                      Utf16Case{"ReplacementKeepsTheNextCharacter", "\xC3\xC3\xA9", "fd ff e9 00"}),
    [](const auto& info) { return info.param.name; });

// ----------------------------------------------------------- wrapForStream

struct WrapCase {
  std::string name;
  std::string packet;
  std::string stream;
};

class WrapForStreamTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapForStreamTest, PrefixesAndDoublesEachFE) {
  EXPECT_EQ(v5::wrapForStream(hex(GetParam().packet)), hex(GetParam().stream));
}

// An empty packet still gets the fe 02 start, and an 02 after a doubled fe stays as it is, so a
// start pair inside the data becomes fe fe 02.
INSTANTIATE_TEST_SUITE_P(Packets, WrapForStreamTest,
                         ::testing::Values(WrapCase{"Empty", "", "fe 02"}, WrapCase{"NoFE", "01 02", "fe 02 01 02"},
                                           WrapCase{"OneFE", "fe", "fe 02 fe fe"},
                                           WrapCase{"AdjacentFEs", "fe fe 01", "fe 02 fe fe fe fe 01"},
                                           WrapCase{"StartPairInside", "02 fe 02", "fe 02 02 fe fe 02"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
