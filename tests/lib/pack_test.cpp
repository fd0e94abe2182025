/*
 * Tests the device frame code. DataPack::Build writes request frames, checkAndBuildResponse reads
 * one reply, and FrameParser takes a byte stream in pieces and reports each good reply and each
 * bad checksum to a FrameSink. The helpers hex, replyFrame and pack build the streams. feedPieces
 * and feedBytewise drive one parser while a Recorder keeps what it reports, and the results are
 * compared with hand-written expectations and with ReferenceFrames. HandlerData and
 * HandlerDataLoop must give the same frames over a buffer and over a channel. LogCapture redirects
 * the process logger for one test.
 */
#include "lib/pack.h"

#include "lib/reply_reference.h"

#include "zlog/zlog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace corvane::lib {
// Lets gtest print a DataPack as its JSON in failure messages; it sits in corvane::lib so
// argument-dependent lookup finds it.
void PrintTo(const DataPack& p, std::ostream* os) {
  *os << "DataPack{" << boost::json::serialize(p.ToJson()) << "}";
}
}  // namespace corvane::lib

namespace {

namespace net = boost::asio;
namespace lib = corvane::lib;
namespace zlog = corvane::zlog;
namespace ts = corvane::testsupport;
using Bytes = std::vector<std::uint8_t>;
using lib::DataPack;

// Reads pairs of hex digits and skips spaces: "5a 0b" gives {0x5A, 0x0B}. A lone final digit is
// dropped.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits.push_back(c);
    if (digits.size() == 2) {
      out.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A reply frame as a device writes it, with a correct checksum unless told.
Bytes replyFrame(const DataPack& p, std::uint8_t end = 0xDD, int checksumError = 0) {
  // Reply layout is 0x5A, length low then high, four type bytes, id, command, Ret, data, checksum
  // and end byte. That is twelve fixed bytes, so two data bytes give length 14, written 0x0E 0x00.
  const std::size_t length = p.Data.size() + 12;
  Bytes f{0x5A,          static_cast<std::uint8_t>(length & 0xFF),
          static_cast<std::uint8_t>(length >> 8),
          p.DeviceType1, p.DeviceType2, p.DeviceType3, p.DeviceType4, p.DeviceId, p.Command, p.Ret};
  f.insert(f.end(), p.Data.begin(), p.Data.end());
  std::uint8_t sum = 0;
  // The checksum is the modulo-256 sum of every byte before it, start byte included. checksumError
  // is added afterwards, so 1 makes the sum off by one.
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  f.push_back(static_cast<std::uint8_t>(sum + checksumError));
  f.push_back(end);
  return f;
}

// Only DeviceType3 = 2 and DeviceId = 1 are set, matching the header bytes of kPictureFrame.
DataPack pack(std::uint8_t command, Bytes data, std::uint8_t ret = 0) {
  DataPack p;
  p.DeviceType3 = 2;
  p.DeviceId = 1;
  p.Command = command;
  p.Data = std::move(data);
  p.Ret = ret;
  return p;
}

// Captures every line of the process logger at all levels for one test.
class LogCapture {
 public:
  LogCapture() {
    // Points the process-wide logger at this object, so the capture must outlive every log call of
    // the test; the sink keeps each line whole.
    zlog::Logger.Configure({.dev = false, .threshold = zlog::Level::Debug, .sink = [this](std::string_view line) {
                              lines.emplace_back(line);
                              return true;
                            }});
  }
  // Configures the logger again with a default-built configuration, dropping the sink that refers
  // to this object.
  ~LogCapture() { zlog::Logger.Configure({}); }

  // Lines whose level and message are these (fields not compared).
  std::vector<std::string> With(std::string_view level, std::string_view msg) const {
    const std::string needle = "\t" + std::string(level) + "\t" + std::string(msg);
    std::vector<std::string> found;
    for (const std::string& l : lines) {
      const auto at = l.find(needle);
      if (at == std::string::npos) continue;
      const char after = l[at + needle.size()];
      // The byte after the match must be a tab (fields follow) or a line feed (the line ends).
      // Otherwise "frameLength" would also match a longer message that starts the same way.
      if (after == '\t' || after == '\n') found.push_back(l);
    }
    return found;
  }

  std::vector<std::string> lines;
};

// ---------------------------------------------------------------- Build

struct BuildCase {
  std::string name;
  DataPack pack;
  std::string frame;
};

class DataPackBuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(DataPackBuildTest, WritesTheRequestFrame) {
  EXPECT_EQ(GetParam().pack.Build(), hex(GetParam().frame));
}

// DeviceType4 and Ret are left unset, since requests do not carry them.
DataPack request(std::uint8_t t1, std::uint8_t t2, std::uint8_t t3, std::uint8_t id, std::uint8_t cmd,
                 Bytes data = {}) {
  DataPack p;
  p.DeviceType1 = t1;
  p.DeviceType2 = t2;
  p.DeviceType3 = t3;
  p.DeviceId = id;
  p.Command = cmd;
  p.Data = std::move(data);
  return p;
}

DataPack withType4AndRet(DataPack p) {
  p.DeviceType4 = 0x77;
  p.Ret = 0x09;
  return p;
}

// For NoData the checksum is 0x5A + 0x0B + 0x01 + 0xFE = 0x164, which keeps 0x64. Requests carry
// no Ret, so they are eleven bytes plus data. The fourth type place is written as 0x00 whatever
// DeviceType4 holds.
INSTANTIATE_TEST_SUITE_P(
    Frames, DataPackBuildTest,
    ::testing::Values(
        BuildCase{"NoData", request(0x00, 0x00, 0x00, 0x01, 0xFE), "5a 0b 00 00 00 00 00 01 fe 64 dd"},
        BuildCase{"LanTypeBytes", request(0x20, 0x00, 0xFF, 0x01, 0xFE), "5a 0b 00 20 00 ff 00 01 fe 83 dd"},
        BuildCase{"TwoDataBytes", request(0x00, 0x00, 0x02, 0x01, 0x01, {3, 4}),
                  "5a 0d 00 00 00 02 00 01 01 03 04 72 dd"},
        BuildCase{"Type4AndRetNeverSent", withType4AndRet(request(0x00, 0x00, 0x00, 0x01, 0xFE)),
                  "5a 0b 00 00 00 00 00 01 fe 64 dd"},
        BuildCase{"ChecksumWrapsModulo256", request(0xFF, 0x80, 0xFF, 0xFF, 0xFF, {0xFF, 0xFF}),
                  "5a 0d 00 ff 80 ff 00 ff ff ff ff e1 dd"}),
    [](const auto& info) { return info.param.name; });

TEST(DataPackBuildLength, LengthFieldIsLowByteFirstAndCountsTheWholeFrame) {
  // 300 data bytes plus 11 give 311 = 0x137, so frame[1] is 0x37, frame[2] is 0x01, the checksum
  // sits at 309 and the end byte at 310.
  const Bytes frame = request(0, 1, 2, 3, 4, Bytes(300, 0x11)).Build();
  ASSERT_EQ(frame.size(), 311u);
  EXPECT_EQ(frame[1], 311 & 0xFF);
  EXPECT_EQ(frame[2], 311 >> 8);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 2 < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  EXPECT_EQ(frame[309], sum);
  EXPECT_EQ(frame[310], 0xDD);
}

TEST(DataPackBuildLog, LogsTheFrameAsHexWithABlankAndLineFeedAtDebug) {
  LogCapture log;
  request(0x00, 0x00, 0x00, 0x01, 0xFE).Build();
  // The message is the lowercase hex of the frame followed by a blank and a line feed.
  auto lines = log.With("DEBUG", "5a0b000000000001fe64dd \n");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines);
  // No fields: the line ends right after the message.
  EXPECT_TRUE(lines[0].ends_with("5a0b000000000001fe64dd \n\n")) << lines[0];
}

// ------------------------------------------------- checkAndBuildResponse

TEST(CheckAndBuildResponse, ReadsEveryFieldOfAGoodReply) {
  // Fifteen bytes with length 0x0F: the ten header bytes, three data bytes, a checksum place
  // filled below and the end byte.
  const Bytes frame = hex("5a 0f 00 11 22 33 44 55 66 77 0a 0b 0c 00 dd");
  Bytes good = frame;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 13; ++i) sum = static_cast<std::uint8_t>(sum + good[i]);
  good[13] = sum;

  auto result = lib::checkAndBuildResponse(good, good.size());
  ASSERT_TRUE(result) << result.error();
  DataPack expected;
  expected.DeviceType1 = 0x11;
  expected.DeviceType2 = 0x22;
  expected.DeviceType3 = 0x33;
  expected.DeviceType4 = 0x44;
  expected.DeviceId = 0x55;
  expected.Command = 0x66;
  expected.Ret = 0x77;
  expected.Data = {0x0a, 0x0b, 0x0c};
  EXPECT_EQ(*result, expected);
}

TEST(CheckAndBuildResponse, WrongChecksumIsTheChecksumError) {
  const Bytes bad = replyFrame(pack(1, {3, 4}), 0xDD, 1);
  auto result = lib::checkAndBuildResponse(bad, bad.size());
  ASSERT_FALSE(result);
  // The error text is matched exactly, and the log tests below look for the same text.
  EXPECT_EQ(result.error(), "check sum no equal");
}

TEST(CheckAndBuildResponse, ReadsOnlyTheGivenLength) {
  // The end byte is not examined, and bytes after the frame do not matter.
  Bytes frame = replyFrame(pack(1, {}), 0x00);
  frame.insert(frame.end(), {0x5A, 0x99});
  // Length 12 covers the frame up to and including its end byte, so the two trailing bytes are
  // never read.
  auto result = lib::checkAndBuildResponse(frame, 12);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->Data.empty());
}

TEST(CheckAndBuildResponse, RefusesLengthsItCannotRead) {
  const Bytes frame = replyFrame(pack(1, {3, 4}));
  // 11 is below the twelve-byte minimum and size()+1 runs past the buffer; both give an error, not
  // a pack.
  EXPECT_FALSE(lib::checkAndBuildResponse(frame, 11));
  EXPECT_FALSE(lib::checkAndBuildResponse(frame, frame.size() + 1));
}

// ---------------------------------------------------------------- parser

// Records what the parser reports: each frame with its start and the number
// of bytes fed when it came, and the bad checksums.
class Recorder : public lib::FrameSink {
 public:
  // Keeps the parser so it can read Fed() at each report, which is the count of bytes fed when the
  // frame came out.
  explicit Recorder(const lib::FrameParser& parser) : parser_(parser) {}
  void BadChecksum(std::uint64_t, std::uint16_t) override { ++badChecksums; }
  void Frame(std::span<const std::uint8_t> frame, std::uint64_t start) override {
    // ReplyFields decodes the frame span into a pack; start is the frame's offset in the whole
    // stream.
    frames.push_back(lib::ReplyFields(frame));
    found.push_back({start, frame.size()});
    fedAt.push_back(parser_.Fed());
  }

  std::vector<DataPack> frames;
  std::vector<ts::FoundFrame> found;
  std::vector<std::uint64_t> fedAt;
  int badChecksums = 0;

 private:
  const lib::FrameParser& parser_;
};

// Feeds `stream` in pieces cut at `cuts` (offsets, ascending).
Recorder feedPieces(const Bytes& stream, const std::vector<std::size_t>& cuts, std::size_t* mostHeld = nullptr) {
  lib::FrameParser parser;
  Recorder rec(parser);
  std::size_t at = 0;
  std::size_t held = 0;
  auto feed = [&](std::size_t to) {
    parser.Feed(std::span(stream).subspan(at, to - at), rec);
    held = std::max(held, parser.Collected());
    at = to;
  };
  for (std::size_t cut : cuts) feed(cut);
  feed(stream.size());
  if (mostHeld) *mostHeld = held;
  return rec;
}

Recorder feedBytewise(const Bytes& stream, std::size_t* mostHeld = nullptr) {
  std::vector<std::size_t> cuts;
  // Cuts after every byte, so each Feed call gets exactly one byte.
  for (std::size_t i = 1; i < stream.size(); ++i) cuts.push_back(i);
  return feedPieces(stream, cuts, mostHeld);
}

std::vector<DataPack> handlerData(const Bytes& buffer) {
  std::vector<DataPack> frames;
  // HandlerData parses a whole buffer in one call and hands each pack to the callback.
  lib::HandlerData(buffer, [&](DataPack p) { frames.push_back(std::move(p)); });
  return frames;
}

// Runs HandlerDataLoop over a capacity-0 channel fed with `stream`, closes the
// channel and returns the frames. The handler suspends once per frame, as the
// links' handlers do when they write to a WebSocket.
std::vector<DataPack> handlerDataLoop(const Bytes& stream, bool* loopEnded = nullptr) {
  net::io_context ctx;
  // Capacity 0 makes each async_send wait until the loop takes the byte, so sender and parser run
  // in step.
  lib::ByteChannel channel(ctx, 0);
  std::vector<DataPack> frames;
  bool ended = false;
  std::exception_ptr failure;

  net::co_spawn(
      ctx,
      lib::HandlerDataLoop(channel,
                           [&](DataPack p) -> net::awaitable<void> {
                             // Posting suspends the handler once before it stores the pack.
                             co_await net::post(ctx, net::use_awaitable);
                             frames.push_back(std::move(p));
                           }),
      [&](std::exception_ptr e) {
        // Keeps any exception for the check below and records that the loop returned.
        failure = e;
        ended = true;
      });
  net::co_spawn(
      ctx,
      [&]() -> net::awaitable<void> {
        for (std::uint8_t b : stream) {
          co_await channel.async_send(boost::system::error_code{}, b, net::use_awaitable);
        }
        // Closing the channel is what must end HandlerDataLoop.
        channel.close();
      },
      net::detached);
  ctx.run();
  EXPECT_FALSE(failure);
  if (loopEnded) *loopEnded = ended;
  return frames;
}

struct ParserCase {
  std::string name;
  Bytes stream;
  std::vector<DataPack> frames;
  int badChecksums;
};

class FrameParserTest : public ::testing::TestWithParam<ParserCase> {
  // Keeps the parser's log lines out of the test output for every case.
  LogCapture quiet_;
};

TEST_P(FrameParserTest, WholeBuffer) {
  Recorder rec = feedPieces(GetParam().stream, {});
  EXPECT_EQ(rec.frames, GetParam().frames);
  EXPECT_EQ(rec.badChecksums, GetParam().badChecksums);
  EXPECT_EQ(handlerData(GetParam().stream), GetParam().frames);
}

// Each frame comes out as soon as its own last byte is in, whatever an earlier
// false start still waits for.
TEST_P(FrameParserTest, OneByteAtATimeEachFrameAtItsLastByte) {
  Recorder rec = feedBytewise(GetParam().stream);
  EXPECT_EQ(rec.frames, GetParam().frames);
  EXPECT_EQ(rec.badChecksums, GetParam().badChecksums);
  for (std::size_t i = 0; i < rec.found.size(); ++i) {
    // A frame's end offset equals the byte count fed when it is reported, so no frame waits for
    // later bytes.
    EXPECT_EQ(rec.fedAt[i], rec.found[i].start + rec.found[i].length) << "frame " << i;
  }
}

TEST_P(FrameParserTest, SplitInTwoAtEveryPosition) {
  const Bytes& stream = GetParam().stream;
  // cut also takes the values 0 and stream.size(), giving an empty first or last piece.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Recorder rec = feedPieces(stream, {cut});
    EXPECT_EQ(rec.frames, GetParam().frames) << "cut at " << cut;
    EXPECT_EQ(rec.badChecksums, GetParam().badChecksums) << "cut at " << cut;
  }
}

TEST_P(FrameParserTest, OverAChannel) {
  bool ended = false;
  EXPECT_EQ(handlerDataLoop(GetParam().stream, &ended), GetParam().frames);
  EXPECT_TRUE(ended) << "HandlerDataLoop must return once the channel is closed";
}

TEST_P(FrameParserTest, AgreesWithTheReferenceRule) {
  Recorder rec = feedPieces(GetParam().stream, {});
  // Compares the start and length of each frame found with ReferenceFrames on the same bytes.
  EXPECT_EQ(rec.found, ts::ReferenceFrames(GetParam().stream));
}

const DataPack kPicture = pack(0x01, {3, 4});
const DataPack kEmpty = pack(0xFE, {}, 7);
// Length 14, DeviceType3 2, id 1, command 1, Ret 0, data 03 04. The checksum is
// 0x5A+0x0E+0x02+0x01+0x01+0x03+0x04 = 0x73.
const Bytes kPictureFrame = hex("5a 0e 00 00 00 02 00 01 01 00 03 04 73 dd");

Bytes checksumIsStartByte() {
  // The checksum is 0x5A+0x0E+0x02+0x01+0x01+0xEA+0x04 = 0x15A, which keeps 0x5A.
  Bytes f = replyFrame(pack(0x01, {0xEA, 0x04}));
  EXPECT_EQ(f[f.size() - 2], 0x5A);
  return f;
}

Bytes lengthIsStartByte() {
  // 90 bytes long: the low length byte is 0x5A.
  Bytes f = replyFrame(pack(0x01, Bytes(78, 0x01)));
  EXPECT_EQ(f[1], 0x5A);
  return f;
}

// A setting of 90 followed by bytes that read as the start of a 12-byte frame
// inside the reply; that false frame fails its checksum.
DataPack settingOfNinetyLikeAFrame() {
  // Fourteen data bytes. The false frame starting at the first of them claims 0x0C = 12 bytes, so
  // it ends inside the reply.
  return pack(0x01, {0x5A, 0x0C, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

// `n` bytes of noise holding no 0x5A.
Bytes quietNoise(std::size_t n) {
  Bytes out(n);
  // Bytes follow i*7+1 modulo 256, and the one value equal to 0x5A is replaced by 0x11.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1) == 0x5A ? 0x11 : static_cast<std::uint8_t>(i * 7 + 1);
  return out;
}

// "5a 00 02" claims 0x0200 = 512 bytes. In ...ThatCompletes the 520 noise bytes fill that claim,
// which then fails its checksum: one bad checksum. In CutFrameLosesOnlyItself the cut header plus
// eight bytes of kPictureFrame fill 14 bytes and fail, yet kPictureFrame is still found.
// ShortLengthIsGivenUp claims 5, below twelve, and is dropped without counting.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameParserTest,
    ::testing::Values(
        ParserCase{"WorkedReply", kPictureFrame, {kPicture}, 0},
        ParserCase{"NoiseBeforeFrame", concat({hex("00 dd 13 ff 01"), kPictureFrame}), {kPicture}, 0},
        ParserCase{"TwoFramesInOrder", concat({replyFrame(kEmpty), kPictureFrame}), {kEmpty, kPicture}, 0},
        ParserCase{"BytesBetweenFramesDropped",
                   concat({kPictureFrame, hex("01 02 dd dd"), replyFrame(kEmpty)}), {kPicture, kEmpty}, 0},
        ParserCase{"LengthTwelveGivesEmptyData", replyFrame(kEmpty), {kEmpty}, 0},
        ParserCase{"EndByteNotExamined", replyFrame(kPicture, 0x42), {kPicture}, 0},
        // Nothing escapes 0x5A inside a frame: a setting of 90, a checksum of
        // 0x5A and a 90-byte frame all carry it, and none may lose the frame.
        ParserCase{"StartByteInDataIsData",
                   concat({replyFrame(pack(0x01, {0x5A, 0x04})), kPictureFrame}),
                   {pack(0x01, {0x5A, 0x04}), kPicture}, 0},
        ParserCase{"StartByteInDataReadingAsAFalseFrameIsData",
                   concat({replyFrame(settingOfNinetyLikeAFrame()), kPictureFrame}),
                   {settingOfNinetyLikeAFrame(), kPicture}, 0},
        ParserCase{"StartByteAsChecksumIsTheChecksum", concat({checksumIsStartByte(), kPictureFrame}),
                   {pack(0x01, {0xEA, 0x04}), kPicture}, 0},
        ParserCase{"StartByteAsLowLengthByteIsTheLength", concat({lengthIsStartByte(), kPictureFrame}),
                   {pack(0x01, Bytes(78, 0x01)), kPicture}, 0},
        ParserCase{"StartInTheHighLengthPlace", concat({hex("5a 0e"), kPictureFrame}), {kPicture}, 0},
        // Noise: each costs only its own bytes.
        ParserCase{"StartByteInNoise", concat({hex("00 5a 13 ff 5a"), kPictureFrame, replyFrame(kEmpty)}),
                   {kPicture, kEmpty}, 0},
        ParserCase{"FalseLengthOfThousandsBeforeFrames",
                   concat({hex("5a 10 27"), kPictureFrame, replyFrame(kEmpty), kPictureFrame}),
                   {kPicture, kEmpty, kPicture}, 0},
        // Within the bound, the false start waits for bytes that never come;
        // the frames inside its claim come out all the same.
        ParserCase{"FalseLengthWithinTheBoundBeforeFrames",
                   concat({hex("5a ff 03 00"), kPictureFrame, replyFrame(kEmpty), kPictureFrame}),
                   {kPicture, kEmpty, kPicture}, 0},
        // A frame inside the false start's claim drops the false start.
        ParserCase{"FalseStartDroppedByAFrameInsideIt",
                   concat({hex("5a 00 02"), kPictureFrame, quietNoise(500), replyFrame(kEmpty)}),
                   {kPicture, kEmpty}, 0},
        ParserCase{"FalseLengthWithinTheBoundThatCompletes",
                   concat({hex("5a 00 02"), quietNoise(520), kPictureFrame, replyFrame(kEmpty)}),
                   {kPicture, kEmpty}, 1},
        ParserCase{"CutFrameLosesOnlyItself",
                   concat({hex("5a 0e 00 00 00 02"), kPictureFrame, replyFrame(kEmpty)}), {kPicture, kEmpty}, 1},
        ParserCase{"NoiseBetweenFrames",
                   concat({kPictureFrame, hex("5a 0c 00 5a 5a 01 5a 33"), replyFrame(kEmpty), hex("5a"),
                           kPictureFrame}),
                   {kPicture, kEmpty, kPicture}, 1},
        ParserCase{"ShortLengthIsGivenUp",
                   concat({hex("5a 05 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d"), kPictureFrame}), {kPicture}, 0},
        ParserCase{"TruncatedFrameIsDropped", hex("5a 0e 00 00 00 02 00 01 01 00 03"), {}, 0},
        // A bad frame at the start of a datagram hides nothing after it.
        ParserCase{"BadChecksumThenGoodFrame", concat({replyFrame(kPicture, 0xDD, 1), replyFrame(kEmpty)}),
                   {kEmpty}, 1},
        ParserCase{"GoodBadGood", concat({kPictureFrame, replyFrame(kEmpty, 0xDD, 5), kPictureFrame}),
                   {kPicture, kPicture}, 1}),
    [](const auto& info) { return info.param.name; });

TEST(FrameParserBound, LongestReplyCompletesAndOneByteMoreIsGivenUp) {
  LogCapture quiet;
  // kMaxReplyLength - 12 data bytes make the frame exactly kMaxReplyLength long; one data byte
  // more puts it one byte over the bound.
  DataPack longest = pack(0x01, Bytes(lib::kMaxReplyLength - 12, 0x01));
  Bytes frame = replyFrame(longest);
  ASSERT_EQ(frame.size(), lib::kMaxReplyLength);
  ASSERT_NE(frame[frame.size() - 2], 0x5A);
  EXPECT_EQ(feedBytewise(frame).frames, std::vector<DataPack>{longest});

  Bytes tooLong = replyFrame(pack(0x01, Bytes(lib::kMaxReplyLength - 11, 0x01)));
  // The over-long frame is given up with no report, and the frame after it still comes out.
  EXPECT_TRUE(feedBytewise(concat({tooLong, kPictureFrame})).frames == std::vector<DataPack>{kPicture});
}

// The bound covers the longest reply of every device code with room to spare.
TEST(FrameParserBound, WellAboveTheLongestReplyOfTheDeviceCodes) {
  constexpr std::size_t kCode139Read = 143 + 12;
  // 155 bytes for a read of code 139, so the bound must be at least 620.
  EXPECT_GE(lib::kMaxReplyLength, 4 * kCode139Read);
  EXPECT_LT(lib::kMaxReplyLength, lib::kMaxFrameLength);
}

TEST(FrameParserBound, HoldsLessThanOneLongestReply) {
  LogCapture quiet;
  // False starts claiming the most the bound lets them, again and again.
  Bytes stream;
  // 200 copies of a 6-byte false start, 1200 bytes in all, each claiming 0x03FF = 1023 bytes. Then
  // come 3000 bytes with no start byte.
  for (int i = 0; i < 200; ++i) stream = concat({stream, hex("5a ff 03 01 02 03")});
  stream = concat({stream, quietNoise(3000), kPictureFrame});
  std::size_t held = 0;
  Recorder rec = feedBytewise(stream, &held);
  // Collected() stays under one longest reply, however many false starts overlap.
  EXPECT_LT(held, lib::kMaxReplyLength);
  EXPECT_EQ(rec.frames, std::vector<DataPack>{kPicture});
}

// Random streams of good frames, bad frames and noise rich in 0x5A: the parser
// finds what the reference rule finds, however the stream is cut, and every
// good frame put in is found unless a false frame that passes its checksum
// overlaps it.
class FrameParserProperty : public ::testing::Test {
 protected:
  LogCapture quiet_;
  // The fixed seed makes every run draw the same streams.
  std::mt19937 rng{20240611};

  std::uint8_t anyByte(int startPercent) {
    // Gives 0x5A with a startPercent chance; otherwise any byte, which may itself be 0x5A.
    return static_cast<int>(rng() % 100) < startPercent ? 0x5A : static_cast<std::uint8_t>(rng());
  }

  DataPack anyPack(int startPercent) {
    DataPack p;
    p.DeviceType1 = anyByte(startPercent);
    p.DeviceType2 = anyByte(startPercent);
    p.DeviceType3 = anyByte(startPercent);
    p.DeviceType4 = anyByte(startPercent);
    p.DeviceId = anyByte(startPercent);
    p.Command = anyByte(startPercent);
    p.Ret = anyByte(startPercent);
    // Data length is 0 to 159.
    p.Data.resize(rng() % 160);
    for (auto& b : p.Data) b = anyByte(startPercent);
    return p;
  }
};

TEST_F(FrameParserProperty, FramesInNoiseAreFoundUnlessAFalseFrameOverlapsThem) {
  int lost = 0;
  int put = 0;
  for (int round = 0; round < 400; ++round) {
    // This round's packs have a start-byte density of 0 to 11 percent.
    const int startPercent = static_cast<int>(rng() % 12);
    Bytes stream;
    std::vector<ts::FoundFrame> good;
    for (int part = static_cast<int>(rng() % 10); part > 0; --part) {
      // Half the parts are good frames, whose offsets are kept in good. A quarter are frames with
      // a checksum off by 1 to 255, half of them cut short. The rest is up to 39 noise bytes, a
      // third of the non-empty runs opening with 0x5A.
      switch (rng() % 4) {
        case 0:
        case 1: {
          Bytes f = replyFrame(anyPack(startPercent));
          good.push_back({stream.size(), f.size()});
          stream = concat({stream, f});
          break;
        }
        case 2: {
          Bytes f = replyFrame(anyPack(startPercent), 0xDD, 1 + static_cast<int>(rng() % 255));
          f.resize(rng() % 2 ? f.size() : rng() % f.size());  // sometimes cut short
          stream = concat({stream, f});
          break;
        }
        default: {
          Bytes noise(rng() % 40);
          for (auto& b : noise) b = anyByte(15);
          if (!noise.empty() && rng() % 3 == 0) noise[0] = 0x5A;
          stream = concat({stream, noise});
        }
      }
    }
    Recorder whole = feedPieces(stream, {});
    ASSERT_EQ(whole.found, ts::ReferenceFrames(stream)) << "round " << round;
    std::vector<std::size_t> cuts;
    // Cuts fall every 1 to 24 bytes, starting within the first 16.
    for (std::size_t at = rng() % 16; at < stream.size(); at += 1 + rng() % 24) cuts.push_back(at);
    ASSERT_EQ(feedPieces(stream, cuts).found, whole.found) << "round " << round;
    Recorder single = feedBytewise(stream);
    ASSERT_EQ(single.found, whole.found) << "round " << round;
    ASSERT_EQ(handlerData(stream), whole.frames) << "round " << round;
    for (std::size_t i = 0; i < single.found.size(); ++i)
      ASSERT_EQ(single.fedAt[i], single.found[i].start + single.found[i].length);

    for (const ts::FoundFrame& g : good) {
      ++put;
      if (std::find(whole.found.begin(), whole.found.end(), g) != whole.found.end()) continue;
      ++lost;
      // Checks overlap of the half-open ranges [start, start+length). The overlapping frame must
      // be one the stream did not put in as good.
      const bool overlapped = std::any_of(whole.found.begin(), whole.found.end(), [&](const ts::FoundFrame& f) {
        const bool isGood = std::find(good.begin(), good.end(), f) != good.end();
        return !isGood && f.start < g.start + g.length && g.start < f.start + f.length;
      });
      EXPECT_TRUE(overlapped) << "round " << round << ": frame at " << g.start << " lost with no false frame over it";
    }
  }
  // A false frame needs a fitting length and a matching checksum: rare.
  EXPECT_LT(lost * 50, put) << lost << " of " << put << " lost";
}

// ------------------------------------------------------------------ logs

TEST(FrameParserLog, LogsEachStartTheLengthAndBadChecksums) {
  LogCapture log;
  // The stray "5a 01" reads its length as 0x01 low and the 0x5A opening kPictureFrame high, 0x5A01
  // = 23041. That start plus the two real frames give three Frame Start lines.
  const Bytes stream = concat({hex("5a 01"), kPictureFrame, replyFrame(kEmpty, 0xDD, 1)});
  lib::HandlerData(stream, [](DataPack) {});

  EXPECT_EQ(log.With("DEBUG", "Frame Start").size(), 3u);
  const auto lengths = log.With("DEBUG", "frameLength");
  ASSERT_EQ(lengths.size(), 3u);
  EXPECT_NE(lengths[0].find("{\"length\": 23041}"), std::string::npos) << lengths[0];
  EXPECT_NE(lengths[1].find("{\"length\": 14}"), std::string::npos) << lengths[1];
  EXPECT_NE(lengths[2].find("{\"length\": 12}"), std::string::npos) << lengths[2];
  const auto errors = log.With("ERROR", "check sum no equal");
  ASSERT_EQ(errors.size(), 1u);
  // The error line names checkAndBuildResponse in its fields.
  EXPECT_NE(errors[0].find("{\"Call\": \"checkAndBuildResponse\"}"), std::string::npos) << errors[0];
}

TEST(FrameParserLog, BadChecksumsAreLoggedOnEveryOccurrenceInTheStreamForm) {
  LogCapture log;
  const Bytes bad = replyFrame(kPicture, 0xDD, 1);
  // Two bad frames in a row through HandlerDataLoop give two error lines, one for each occurrence.
  handlerDataLoop(concat({bad, bad, kPictureFrame}));
  EXPECT_EQ(log.With("ERROR", "check sum no equal").size(), 2u);
}

// A false frame inside a good one is no error of the line.
TEST(FrameParserLog, FalseFrameInsideAGoodOneLogsNoError) {
  LogCapture log;
  EXPECT_EQ(handlerData(replyFrame(settingOfNinetyLikeAFrame())), std::vector<DataPack>{settingOfNinetyLikeAFrame()});
  EXPECT_TRUE(log.With("ERROR", "check sum no equal").empty());
}

// ------------------------------------------------------------ log record

TEST(DataPackJson, FieldNamesAsKeysAndDataInBase64) {
  DataPack p;
  p.DeviceType1 = 0x20;
  p.DeviceType2 = 4;
  p.DeviceType3 = 139;
  p.DeviceType4 = 1;
  p.DeviceId = 7;
  p.Command = 0xFE;
  p.Data = {3, 4, 0xFF};
  p.Ret = 2;
  // Data 03 04 FF encodes as "AwT/"; every other field is a plain number under its own name, in
  // the order shown.
  EXPECT_EQ(boost::json::serialize(p.ToJson()),
            R"({"DeviceType1":32,"DeviceType2":4,"DeviceType3":139,"DeviceType4":1,)"
            R"("DeviceId":7,"Command":254,"Data":"AwT/","Ret":2})");
}

struct TextCase {
  std::string name;
  Bytes input;
  std::string text;
};

class Base64Test : public ::testing::TestWithParam<TextCase> {};
TEST_P(Base64Test, Encodes) { EXPECT_EQ(lib::Base64(GetParam().input), GetParam().text); }

Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Covers each padding length: one leftover byte pads with "==", two with "=", and whole groups of
// three need none. {0xFB, 0xFF} yields the alphabet's + and /.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Test,
                         ::testing::Values(TextCase{"Empty", {}, ""}, TextCase{"One", ascii("f"), "Zg=="},
                                           TextCase{"Two", ascii("fo"), "Zm8="},
                                           TextCase{"Three", ascii("foo"), "Zm9v"},
                                           TextCase{"Four", ascii("foob"), "Zm9vYg=="},
                                           TextCase{"Six", ascii("foobar"), "Zm9vYmFy"},
                                           TextCase{"HighBits", {0xFB, 0xFF}, "+/8="}),
                         [](const auto& info) { return info.param.name; });

TEST(HexBytes, LowerCasePairsWithoutSeparators) {
  // Two lowercase digits per byte with the leading zero kept, and an empty input gives an empty
  // string.
  EXPECT_EQ(lib::HexBytes(Bytes{0x00, 0x0F, 0xA0, 0xFF, 0x5A}), "000fa0ff5a");
  EXPECT_EQ(lib::HexBytes(Bytes{}), "");
}

}  // namespace
