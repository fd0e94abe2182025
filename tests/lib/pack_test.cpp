#include "lib/pack.h"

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
void PrintTo(const DataPack& p, std::ostream* os) {
  *os << "DataPack{" << boost::json::serialize(p.ToJson()) << "}";
}
}  // namespace corvane::lib

namespace {

namespace net = boost::asio;
namespace lib = corvane::lib;
namespace zlog = corvane::zlog;
using Bytes = std::vector<std::uint8_t>;
using lib::DataPack;
using Outcome = lib::ParseStep::Outcome;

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
  const std::size_t length = p.Data.size() + 12;
  Bytes f{0x5A,          static_cast<std::uint8_t>(length & 0xFF),
          static_cast<std::uint8_t>(length >> 8),
          p.DeviceType1, p.DeviceType2, p.DeviceType3, p.DeviceType4, p.DeviceId, p.Command, p.Ret};
  f.insert(f.end(), p.Data.begin(), p.Data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  f.push_back(static_cast<std::uint8_t>(sum + checksumError));
  f.push_back(end);
  return f;
}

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
    zlog::Logger.Configure({.dev = false, .threshold = zlog::Level::Debug, .sink = [this](std::string_view line) {
                              lines.emplace_back(line);
                              return true;
                            }});
  }
  ~LogCapture() { zlog::Logger.Configure({}); }

  // Lines whose level and message are these (fields not compared).
  std::vector<std::string> With(std::string_view level, std::string_view msg) const {
    const std::string needle = "\t" + std::string(level) + "\t" + std::string(msg);
    std::vector<std::string> found;
    for (const std::string& l : lines) {
      const auto at = l.find(needle);
      if (at == std::string::npos) continue;
      const char after = l[at + needle.size()];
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
  auto lines = log.With("DEBUG", "5a0b000000000001fe64dd \n");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines);
  // No fields: the line ends right after the message.
  EXPECT_TRUE(lines[0].ends_with("5a0b000000000001fe64dd \n\n")) << lines[0];
}

// ------------------------------------------------- checkAndBuildResponse

TEST(CheckAndBuildResponse, ReadsEveryFieldOfAGoodReply) {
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
  EXPECT_EQ(result.error(), "check sum no equal");
}

TEST(CheckAndBuildResponse, ReadsOnlyTheGivenLength) {
  // The end byte is not examined, and bytes after the frame do not matter.
  Bytes frame = replyFrame(pack(1, {}), 0x00);
  frame.insert(frame.end(), {0x5A, 0x99});
  auto result = lib::checkAndBuildResponse(frame, 12);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->Data.empty());
}

TEST(CheckAndBuildResponse, RefusesLengthsItCannotRead) {
  const Bytes frame = replyFrame(pack(1, {3, 4}));
  EXPECT_FALSE(lib::checkAndBuildResponse(frame, 11));
  EXPECT_FALSE(lib::checkAndBuildResponse(frame, frame.size() + 1));
}

// ---------------------------------------------------------------- parser

std::vector<DataPack> feedBytewise(const Bytes& stream, int* badChecksums = nullptr,
                                   bool stopAtBadChecksum = false) {
  lib::FrameParser parser;
  std::vector<DataPack> frames;
  for (std::uint8_t b : stream) {
    lib::ParseStep step = parser.Feed(b);
    if (step.outcome == Outcome::BadChecksum) {
      if (badChecksums) ++*badChecksums;
      if (stopAtBadChecksum) break;
    }
    if (step.outcome == Outcome::Frame) frames.push_back(step.frame);
  }
  return frames;
}

std::vector<DataPack> handlerData(const Bytes& buffer) {
  std::vector<DataPack> frames;
  lib::HandlerData(buffer, [&](DataPack p) { frames.push_back(std::move(p)); });
  return frames;
}

// Runs HandlerDataLoop over a capacity-0 channel fed with `stream`, closes the
// channel and returns the frames. The handler suspends once per frame, as the
// links' handlers do when they write to a WebSocket.
std::vector<DataPack> handlerDataLoop(const Bytes& stream, bool* loopEnded = nullptr) {
  net::io_context ctx;
  lib::ByteChannel channel(ctx, 0);
  std::vector<DataPack> frames;
  bool ended = false;
  std::exception_ptr failure;

  net::co_spawn(
      ctx,
      lib::HandlerDataLoop(channel,
                           [&](DataPack p) -> net::awaitable<void> {
                             co_await net::post(ctx, net::use_awaitable);
                             frames.push_back(std::move(p));
                           }),
      [&](std::exception_ptr e) {
        failure = e;
        ended = true;
      });
  net::co_spawn(
      ctx,
      [&]() -> net::awaitable<void> {
        for (std::uint8_t b : stream) {
          co_await channel.async_send(boost::system::error_code{}, b, net::use_awaitable);
        }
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
  std::vector<DataPack> frames;  // what the stream form delivers
  std::size_t bufferFrames;      // how many of them the buffer form delivers
  int badChecksums;              // in the stream form
};

class FrameParserTest : public ::testing::TestWithParam<ParserCase> {
  LogCapture quiet_;
};

TEST_P(FrameParserTest, StreamFormFeedingOneByteAtATime) {
  int bad = 0;
  EXPECT_EQ(feedBytewise(GetParam().stream, &bad), GetParam().frames);
  EXPECT_EQ(bad, GetParam().badChecksums);
}

TEST_P(FrameParserTest, StreamFormOverAChannel) {
  bool ended = false;
  EXPECT_EQ(handlerDataLoop(GetParam().stream, &ended), GetParam().frames);
  EXPECT_TRUE(ended) << "HandlerDataLoop must return once the channel is closed";
}

TEST_P(FrameParserTest, BufferFormStopsAtTheFirstBadChecksum) {
  const auto& all = GetParam().frames;
  std::vector<DataPack> expected(all.begin(), all.begin() + GetParam().bufferFrames);
  EXPECT_EQ(handlerData(GetParam().stream), expected);
}

const DataPack kPicture = pack(0x01, {3, 4});
const DataPack kEmpty = pack(0xFE, {}, 7);
const Bytes kPictureFrame = hex("5a 0e 00 00 00 02 00 01 01 00 03 04 73 dd");

Bytes checksumIsStartByte() {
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

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameParserTest,
    ::testing::Values(
        ParserCase{"WorkedReply", kPictureFrame, {kPicture}, 1, 0},
        ParserCase{"NoiseBeforeFrame", concat({hex("00 dd 13 ff 01"), kPictureFrame}), {kPicture}, 1, 0},
        ParserCase{"TwoFramesInOrder", concat({replyFrame(kEmpty), kPictureFrame}), {kEmpty, kPicture}, 2, 0},
        ParserCase{"BytesBetweenFramesDropped",
                   concat({kPictureFrame, hex("01 02 dd dd"), replyFrame(kEmpty)}), {kPicture, kEmpty}, 2, 0},
        ParserCase{"LengthTwelveGivesEmptyData", replyFrame(kEmpty), {kEmpty}, 1, 0},
        ParserCase{"EndByteNotExamined", replyFrame(kPicture, 0x42), {kPicture}, 1, 0},
        // Nothing escapes 0x5A inside a frame: a setting of 90, a checksum of
        // 0x5A and a 90-byte frame all carry it, and none may lose the frame.
        ParserCase{"StartByteInDataIsData",
                   concat({replyFrame(pack(0x01, {0x5A, 0x04})), kPictureFrame}),
                   {pack(0x01, {0x5A, 0x04}), kPicture}, 2, 0},
        ParserCase{"StartByteAsChecksumIsTheChecksum", concat({checksumIsStartByte(), kPictureFrame}),
                   {pack(0x01, {0xEA, 0x04}), kPicture}, 2, 0},
        ParserCase{"StartByteAsLowLengthByteIsTheLength", concat({lengthIsStartByte(), kPictureFrame}),
                   {pack(0x01, Bytes(78, 0x01)), kPicture}, 2, 0},
        ParserCase{"StartInTheHighLengthPlaceRestarts", concat({hex("5a 0e"), kPictureFrame}), {kPicture}, 1, 0},
        // The price: a frame cut short takes in the next frame's first bytes,
        // fails its checksum, and the next frame is lost with it.
        ParserCase{"CutFrameTakesTheNextOneWithIt", concat({hex("5a 0e 00 00 00 02"), kPictureFrame, replyFrame(kEmpty)}),
                   {kEmpty}, 0, 1},
        ParserCase{"ShortLengthWaitsForTheNextStart",
                   concat({hex("5a 05 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d"), kPictureFrame}),
                   {kPicture},
                   1,
                   0},
        ParserCase{"TruncatedFrameIsDropped", hex("5a 0e 00 00 00 02 00 01 01 00 03"), {}, 0, 0},
        ParserCase{"BadChecksumThenGoodFrame",
                   concat({replyFrame(kPicture, 0xDD, 1), replyFrame(kEmpty)}), {kEmpty}, 0, 1},
        ParserCase{"GoodBadGood",
                   concat({kPictureFrame, replyFrame(kEmpty, 0xDD, 5), kPictureFrame}),
                   {kPicture, kPicture},
                   1,
                   1}),
    [](const auto& info) { return info.param.name; });

// A frame whose length field is below 12 never completes; the collection is
// bounded by the longest frame the length field can describe.
TEST(FrameParserBound, ShortLengthCollectionIsDroppedBeyondTheLongestFrame) {
  lib::FrameParser parser;
  EXPECT_EQ(parser.Feed(0x5A).outcome, Outcome::Pending);
  EXPECT_EQ(parser.Feed(0x05).outcome, Outcome::Pending);
  EXPECT_EQ(parser.Feed(0x00).outcome, Outcome::Pending);
  std::size_t collected = 3;
  while (collected < lib::kMaxFrameLength) {
    ASSERT_EQ(parser.Feed(0x01).outcome, Outcome::Pending) << "at byte " << collected;
    ++collected;
  }
  EXPECT_EQ(parser.Feed(0x01).outcome, Outcome::Overflow);
  // Resynchronised: nothing is collected until the next start byte.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(parser.Feed(0x01).outcome, Outcome::Pending);
  std::vector<DataPack> frames;
  for (std::uint8_t b : kPictureFrame) {
    auto step = parser.Feed(b);
    if (step.outcome == Outcome::Frame) frames.push_back(step.frame);
  }
  EXPECT_EQ(frames, std::vector<DataPack>{kPicture});
}

TEST(FrameParserBound, LongestFrameStillCompletes) {
  // 65,535 bytes in all; no data byte, length byte or checksum may be 0x5A.
  DataPack longest = pack(0x01, Bytes(lib::kMaxFrameLength - 12, 0x01));
  Bytes frame = replyFrame(longest);
  ASSERT_EQ(frame.size(), lib::kMaxFrameLength);
  ASSERT_NE(frame[frame.size() - 2], 0x5A);
  EXPECT_EQ(feedBytewise(frame), std::vector<DataPack>{longest});
}

// Streams of good frames (none holding a 0x5A after its start) mixed with
// noise that holds no 0x5A: every frame comes out, in order, whole or split.
class FrameParserProperty : public ::testing::Test {
 protected:
  LogCapture quiet_;
  std::mt19937 rng{20240611};

  std::uint8_t notStart() {
    std::uint8_t b;
    do {
      b = static_cast<std::uint8_t>(rng());
    } while (b == 0x5A);
    return b;
  }

  // A good frame with no 0x5A after its start byte.
  DataPack cleanFrame(Bytes& out) {
    for (;;) {
      DataPack p;
      p.DeviceType1 = notStart();
      p.DeviceType2 = notStart();
      p.DeviceType3 = notStart();
      p.DeviceType4 = notStart();
      p.DeviceId = notStart();
      p.Command = notStart();
      p.Ret = notStart();
      p.Data.resize(rng() % 40);
      for (auto& b : p.Data) b = notStart();
      Bytes f = replyFrame(p, notStart());
      if (std::find(f.begin() + 1, f.end(), 0x5A) != f.end()) continue;
      out.insert(out.end(), f.begin(), f.end());
      return p;
    }
  }

  Bytes anyBytes(std::size_t n, int startPercent) {
    Bytes out(n);
    for (auto& b : out) b = (static_cast<int>(rng() % 100) < startPercent) ? 0x5A : static_cast<std::uint8_t>(rng());
    return out;
  }
};

TEST_F(FrameParserProperty, CleanFramesAmidNoiseAllComeOutInOrder) {
  for (int round = 0; round < 50; ++round) {
    Bytes stream;
    std::vector<DataPack> expected;
    const int count = static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      for (int n = static_cast<int>(rng() % 8); n > 0; --n) stream.push_back(notStart());
      expected.push_back(cleanFrame(stream));
    }
    EXPECT_EQ(feedBytewise(stream), expected);
    EXPECT_EQ(handlerData(stream), expected);
    if (round % 10 == 0) {
      EXPECT_EQ(handlerDataLoop(stream), expected);
    }
  }
}

TEST_F(FrameParserProperty, WholeBufferMatchesByteByByteUpToTheFirstBadChecksum) {
  for (int round = 0; round < 300; ++round) {
    // Good frames, frames with a wrong checksum and random bytes rich in 0x5A.
    Bytes stream;
    for (int part = static_cast<int>(rng() % 6); part > 0; --part) {
      switch (rng() % 3) {
        case 0: cleanFrame(stream); break;
        case 1: {
          Bytes bad;
          DataPack p = cleanFrame(bad);
          Bytes f = replyFrame(p, 0xDD, 1 + static_cast<int>(rng() % 255));
          stream.insert(stream.end(), f.begin(), f.end());
          break;
        }
        default: {
          Bytes noise = anyBytes(rng() % 30, 10);
          stream.insert(stream.end(), noise.begin(), noise.end());
        }
      }
    }
    EXPECT_EQ(handlerData(stream), feedBytewise(stream, nullptr, true)) << "round " << round;
  }
}

// ------------------------------------------------------------------ logs

TEST(FrameParserLog, LogsEachStartTheLengthAndBadChecksums) {
  LogCapture log;
  const Bytes stream = concat({hex("5a 01"), kPictureFrame, replyFrame(kEmpty, 0xDD, 1)});
  lib::HandlerData(stream, [](DataPack) {});

  EXPECT_EQ(log.With("DEBUG", "Frame Start").size(), 3u);
  const auto lengths = log.With("DEBUG", "frameLength");
  ASSERT_EQ(lengths.size(), 2u);
  EXPECT_NE(lengths[0].find("{\"length\": 14}"), std::string::npos) << lengths[0];
  EXPECT_NE(lengths[1].find("{\"length\": 12}"), std::string::npos) << lengths[1];
  const auto errors = log.With("ERROR", "check sum no equal");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("{\"Call\": \"checkAndBuildResponse\"}"), std::string::npos) << errors[0];
}

TEST(FrameParserLog, BadChecksumsAreLoggedOnEveryOccurrenceInTheStreamForm) {
  LogCapture log;
  const Bytes bad = replyFrame(kPicture, 0xDD, 1);
  handlerDataLoop(concat({bad, bad, kPictureFrame}));
  EXPECT_EQ(log.With("ERROR", "check sum no equal").size(), 2u);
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

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Test,
                         ::testing::Values(TextCase{"Empty", {}, ""}, TextCase{"One", ascii("f"), "Zg=="},
                                           TextCase{"Two", ascii("fo"), "Zm8="},
                                           TextCase{"Three", ascii("foo"), "Zm9v"},
                                           TextCase{"Four", ascii("foob"), "Zm9vYg=="},
                                           TextCase{"Six", ascii("foobar"), "Zm9vYmFy"},
                                           TextCase{"HighBits", {0xFB, 0xFF}, "+/8="}),
                         [](const auto& info) { return info.param.name; });

TEST(HexBytes, LowerCasePairsWithoutSeparators) {
  EXPECT_EQ(lib::HexBytes(Bytes{0x00, 0x0F, 0xA0, 0xFF, 0x5A}), "000fa0ff5a");
  EXPECT_EQ(lib::HexBytes(Bytes{}), "");
}

}  // namespace
