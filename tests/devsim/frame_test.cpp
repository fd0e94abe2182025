// The simulator's frame codec: request and reply frames byte for byte, and the
// reader's resynchronisation over noise, cut frames and stray start bytes.
#include "devsim/frame.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <variant>

namespace corvane::devsim {
namespace {

using test::Hex;
using test::ToHex;

// ---- encoding ---------------------------------------------------------------

struct RequestCase {
  // The name becomes the test-name suffix through the lambda at the end of
  // INSTANTIATE_TEST_SUITE_P, so it must be a valid identifier and unique among the cases.
  const char* name;
  Request request;
  // The expected frame is written as spaced hex and read by Hex. In every case here the second
  // byte counts the whole frame: 0x0B (11) with no data and 0x0D (13) with two data bytes.
  const char* frame;
};

class DevsimRequestEncoding : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DevsimRequestEncoding, WritesTheFrameAndReadsItBack) {
  const RequestCase& c = GetParam();
  // Both sides are compared as ToHex strings, so a mismatch prints readable bytes. The same frame
  // is then fed to a fresh reader, which must give back exactly one Request equal to the one
  // encoded.
  EXPECT_EQ(ToHex(EncodeRequest(c.request)), ToHex(Hex(c.frame)));
  FrameReader reader;
  const auto frames = reader.Feed(Hex(c.frame));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], c.request);
}

// In these frames the byte before DD is the low byte of the sum of all bytes before it, e.g.
// 5A+0B+01+FE = 0x164 gives 64. With id F7 the sum is 5A+0B+F7+FE = 0x25A, so the checksum is 5A,
// the start byte itself.
INSTANTIATE_TEST_SUITE_P(
    Frames, DevsimRequestEncoding,
    ::testing::Values(
        RequestCase{"ReadOnSerialLine", {0x00, 0x00, 0x00, 1, 0xFE, {}}, "5A 0B 00 00 00 00 00 01 FE 64 DD"},
        RequestCase{"ReadOnLan", {0x20, 0x00, 0xFF, 1, 0xFE, {}}, "5A 0B 00 20 00 FF 00 01 FE 83 DD"},
        RequestCase{"PictureWithTwoBytes", {0x00, 0x00, 0x02, 1, 0x01, {3, 4}},
                    "5A 0D 00 00 00 02 00 01 01 03 04 72 DD"},
        RequestCase{"ChecksumIsTheStartByte", {0x00, 0x00, 0x00, 0xF7, 0xFE, {}},
                    "5A 0B 00 00 00 00 00 F7 FE 5A DD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevsimReplyEncoding, CarriesTheResultByteBeforeTheData) {
  // The frame is 14 bytes (0x0E): the 13 a request with two data bytes takes, plus the result byte
  // that sits between 01 and the data 03 04.
  const Reply reply{0x00, 0x00, 0x02, 0x00, 1, 0x01, 0x00, {3, 4}};
  EXPECT_EQ(ToHex(EncodeReply(reply)), "5A 0E 00 00 00 02 00 01 01 00 03 04 73 DD");
}

TEST(DevsimReplyEncoding, WithoutDataIsTwelveBytes) {
  const Reply reply{0x20, 0x01, 0x8B, 0x00, 7, 0xFF, 0x00, {}};
  EXPECT_EQ(ToHex(EncodeReply(reply)), "5A 0C 00 20 01 8B 00 07 FF 00 18 DD");
}

// A default Reply with 300 data bytes makes a 312-byte frame (12 + 300). 312 is 0x0138, so byte 1
// must be 0x38 and byte 2 must be 0x01.
TEST(DevsimReplyEncoding, LengthFieldIsLowByteFirst) {
  Reply reply;
  reply.Data.assign(300, 0);
  const Bytes frame = EncodeReply(reply);
  ASSERT_EQ(frame.size(), 312u);
  EXPECT_EQ(frame[1], 312 & 0xFF);
  EXPECT_EQ(frame[2], 312 >> 8);
}

// ---- reading a stream --------------------------------------------------------

// A piece of a stream: raw bytes (noise, cut frames) or a whole request.
using Piece = std::variant<const char*, Request>;

// read gives an 11-byte frame with no data, picture gives an 18-byte frame with seven data bytes,
// and longWrite gives 11 + dataLength bytes, so a case can choose the value of the length byte.
Request read(std::uint8_t id, std::uint8_t screen = 1) { return {0x00, screen, 0x02, id, 0xFE, {}}; }
Request picture(std::uint8_t brightness) { return {0x20, 0x01, 0xFF, 3, 0x01, {brightness, 50, 50, 50, 50, 80, 1}}; }
Request longWrite(std::size_t dataLength) { return {0x00, 0x01, 0x8B, 3, 0x0A, Bytes(dataLength, 0x31)}; }

// Concatenates the pieces in order, parsing strings with Hex and encoding requests, so a case can
// mix noise and cut frames with well-formed frames.
Bytes streamOf(const std::vector<Piece>& pieces) {
  Bytes out;
  for (const Piece& p : pieces) {
    const Bytes part = std::holds_alternative<Request>(p) ? EncodeRequest(std::get<Request>(p))
                                                          : Hex(std::get<const char*>(p));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Encodes r and keeps only the first keep bytes. A keep larger than the frame would append zero
// bytes instead, since resize zero-fills.
Bytes cut(const Request& r, std::size_t keep) {
  Bytes b = EncodeRequest(r);
  b.resize(keep);
  return b;
}

struct StreamCase {
  const char* name;
  Bytes stream;
  std::vector<Request> expected;
};

// Feeds the stream in the given chunk boundaries, then lets it pause.
std::vector<Request> readInChunks(const Bytes& stream, const std::vector<std::size_t>& cuts) {
  FrameReader reader;
  std::vector<Request> out;
  std::size_t from = 0;
  for (std::size_t to : cuts) {
    for (Request& r : reader.Feed(std::span(stream).subspan(from, to - from))) out.push_back(r);
    from = to;
  }
  for (Request& r : reader.Feed(std::span(stream).subspan(from))) out.push_back(r);
  // Flush stands for the line going quiet. Without it, a frame held behind a stray start byte
  // would never come out. Pending must be false once it has run.
  for (Request& r : reader.Flush()) out.push_back(r);
  EXPECT_FALSE(reader.Pending());
  return out;
}

class DevsimStreamReading : public ::testing::TestWithParam<StreamCase> {};

// Each case is read three ways: whole, one byte per Feed, and split once at every inner position.
// State the reader mishandles between Feed calls then shows up in the message of the failing
// split.
TEST_P(DevsimStreamReading, FindsTheSameFramesWhateverTheSplit) {
  const StreamCase& c = GetParam();
  EXPECT_EQ(readInChunks(c.stream, {}), c.expected) << "whole stream";
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < c.stream.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(readInChunks(c.stream, everyByte), c.expected) << "one byte at a time";
  for (std::size_t i = 1; i < c.stream.size(); ++i) {
    EXPECT_EQ(readInChunks(c.stream, {i}), c.expected) << "split after byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DevsimStreamReading,
    ::testing::Values(
        StreamCase{"OneFrame", streamOf({read(3)}), {read(3)}},
        StreamCase{"TwoFramesBackToBackInOrder", streamOf({read(3), picture(40)}), {read(3), picture(40)}},
        StreamCase{"NoiseBeforeAndAfter", streamOf({"00 FF 13 DD", read(3), "01 02"}), {read(3)}},
        StreamCase{"StartByteInTheData", streamOf({picture(0x5A)}), {picture(0x5A)}},
        StreamCase{"StartByteAsTheChecksum", Hex("5A 0B 00 00 00 00 00 F7 FE 5A DD"),
                   {{0x00, 0x00, 0x00, 0xF7, 0xFE, {}}}},
        StreamCase{"StartByteAsTheLength", streamOf({longWrite(0x5A - 11)}), {longWrite(0x5A - 11)}},
        StreamCase{"CutFrameThenGoodFrame", [] {
                     // picture(40) is 18 bytes, and keeping 12 still leaves its length field. That
                     // claim runs six bytes into the good frame that follows, and only read(3) is
                     // expected.
                     Bytes s = cut(picture(40), 12);
                     const Bytes good = EncodeRequest(read(3));
                     s.insert(s.end(), good.begin(), good.end());
                     return s;
                   }(),
                   {read(3)}},
        StreamCase{"BadChecksumDropped", streamOf({"5A 0B 00 00 01 02 00 03 FE 00 DD", read(4)}), {read(4)}},
        StreamCase{"BadEndByteDropped", streamOf({"5A 0B 00 00 01 02 00 03 FE 6B 00", read(4)}), {read(4)}},
        StreamCase{"LengthBelowElevenIsNoFrame", streamOf({"5A 05 00 5A 5A", read(3)}), {read(3)}},
        StreamCase{"LengthBeyondAnyRequestIsNoFrame", streamOf({"5A FF FF 00", read(3)}), {read(3)}},
        StreamCase{"StrayStartByteAheadOfAFrame", streamOf({"5A 40 00", read(3)}), {read(3)}},
        StreamCase{"CutFrameAtTheEndIsDropped", streamOf({read(3), "5A 0B 00 00 01"}), {read(3)}},
        StreamCase{"NothingButNoise", Hex("5A 5A 00 DD 13 5A"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevsimStreamPause, ReleasesAFrameHeldBehindAStrayStartByte) {
  // The stray 0x5A claims a 64-byte frame; the good frame after it is read
  // only once the line goes quiet.
  FrameReader reader;
  const Bytes stream = streamOf({"5A 40 00", read(3)});
  // The stray claim covers the whole 14-byte stream, so Feed returns nothing and Pending reports
  // the bytes held back.
  EXPECT_TRUE(reader.Feed(stream).empty());
  EXPECT_TRUE(reader.Pending());
  EXPECT_EQ(reader.Flush(), std::vector<Request>{read(3)});
  EXPECT_FALSE(reader.Pending());
}

TEST(DevsimStreamPause, KeepsWaitingForAFrameThatIsStillArriving) {
  FrameReader reader;
  const Bytes frame = EncodeRequest(picture(40));
  // The first 10 of picture(40)'s 18 bytes are a frame still arriving. The rest completes it in
  // the next Feed, with no Flush needed.
  EXPECT_TRUE(reader.Feed(std::span(frame).first(10)).empty());
  EXPECT_EQ(reader.Feed(std::span(frame).subspan(10)), std::vector<Request>{picture(40)});
  EXPECT_FALSE(reader.Pending());
}

}  // namespace
}  // namespace corvane::devsim
