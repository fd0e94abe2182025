#include "lib/pack.h"

#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace corvane::lib {

namespace net = boost::asio;

namespace {

constexpr std::size_t kLengthLo = 1;
constexpr std::size_t kLengthHi = 2;
constexpr std::size_t kRequestData = 9;
constexpr std::size_t kReplyData = 10;
// Start, length, four type bytes, id and command before the data; checksum and
// end byte after it.
constexpr std::size_t kRequestOverhead = 11;

struct ByteField {
  std::size_t offset;
  std::uint8_t DataPack::*field;
};

// Offset 6 of a request stays 0: requests never send DeviceType4.
constexpr ByteField kRequestFields[] = {
    {3, &DataPack::DeviceType1}, {4, &DataPack::DeviceType2}, {5, &DataPack::DeviceType3},
    {7, &DataPack::DeviceId},    {8, &DataPack::Command},
};

constexpr ByteField kReplyFields[] = {
    {3, &DataPack::DeviceType1}, {4, &DataPack::DeviceType2}, {5, &DataPack::DeviceType3},
    {6, &DataPack::DeviceType4}, {7, &DataPack::DeviceId},    {8, &DataPack::Command},
    {9, &DataPack::Ret},
};

std::uint8_t sum8(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

}  // namespace

std::vector<std::uint8_t> RequestFrame(const DataPack& pack) {
  const std::size_t length = pack.Data.size() + kRequestOverhead;
  std::vector<std::uint8_t> frame(kRequestData, 0x00);
  frame.reserve(length);
  frame[0] = kFrameStart;
  frame[kLengthLo] = static_cast<std::uint8_t>(length & 0xFF);
  frame[kLengthHi] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
  for (const ByteField& f : kRequestFields) frame[f.offset] = pack.*f.field;
  frame.insert(frame.end(), pack.Data.begin(), pack.Data.end());
  frame.push_back(sum8(frame));
  frame.push_back(kFrameEnd);
  return frame;
}

std::vector<std::uint8_t> DataPack::Build() const {
  std::vector<std::uint8_t> frame = RequestFrame(*this);
  if (zlog::Logger.Enabled(zlog::Level::Debug)) {
    zlog::Logger.Debug(HexBytes(frame) + " \n");
  }
  return frame;
}

boost::json::object DataPack::ToJson() const {
  return boost::json::object{
      {"DeviceType1", DeviceType1}, {"DeviceType2", DeviceType2},
      {"DeviceType3", DeviceType3}, {"DeviceType4", DeviceType4},
      {"DeviceId", DeviceId},       {"Command", Command},
      {"Data", Base64(Data)},       {"Ret", Ret},
  };
}

boost::system::result<DataPack, std::string> checkAndBuildResponse(
    std::span<const std::uint8_t> bytes, std::size_t length) {
  using Result = boost::system::result<DataPack, std::string>;
  // Callers only pass complete frames; the check keeps a wrong call from
  // reading past the buffer.
  if (length < kMinReplyLength || length > bytes.size()) {
    return Result(boost::system::in_place_error, "frame too short");
  }
  const std::size_t sumAt = length - 2;
  if (sum8(bytes.first(sumAt)) != bytes[sumAt]) {
    return Result(boost::system::in_place_error, kChecksumError);
  }
  DataPack pack;
  for (const ByteField& f : kReplyFields) pack.*f.field = bytes[f.offset];
  pack.Data.assign(bytes.begin() + kReplyData, bytes.begin() + sumAt);
  return pack;
}

// Whether a 0x5A byte starts a frame afresh. Nothing escapes 0x5A inside a
// frame, so a device setting of 90, a checksum of 0x5A or a frame 90 bytes
// long carries that byte: once the length field says the frame can complete,
// the byte belongs to it. It restarts only outside a frame, in the place of
// the high length byte (no reply is 23,040 bytes long or more) and under a
// length that can never complete.
bool FrameParser::startsFrame() const {
  if (!inFrame_) return true;
  if (frame_.size() == kLengthHi) return true;
  return frame_.size() > kLengthHi && length_ < kMinReplyLength;
}

ParseStep FrameParser::Feed(std::uint8_t byte) {
  ParseStep step;
  if (byte == kFrameStart && startsFrame()) {
    step.frameStart = true;
    frame_.clear();
    length_ = 0;
    inFrame_ = true;
  }
  if (!inFrame_) return step;

  frame_.push_back(byte);
  if (frame_.size() == kLengthHi + 1) {
    length_ = frame_[kLengthLo] + 256u * frame_[kLengthHi];
    step.length = static_cast<std::uint16_t>(length_);
  }
  if (frame_.size() == length_ && length_ >= kMinReplyLength) {
    auto checked = checkAndBuildResponse(frame_, length_);
    if (checked) {
      step.outcome = ParseStep::Outcome::Frame;
      step.frame = std::move(*checked);
    } else {
      step.outcome = ParseStep::Outcome::BadChecksum;
    }
    inFrame_ = false;
    frame_.clear();
  } else if (frame_.size() > kMaxFrameLength) {
    // Only a length field below 12 gets here (every other frame has completed
    // by now). Without a bound, a stream without 0x5A would grow the
    // collection for as long as the link lives.
    step.outcome = ParseStep::Outcome::Overflow;
    inFrame_ = false;
    frame_.clear();
  }
  return step;
}

ParseStep FeedLogged(FrameParser& parser, std::uint8_t byte) {
  ParseStep step = parser.Feed(byte);
  if (step.frameStart) zlog::Logger.Debug("Frame Start");
  if (step.length) zlog::Logger.Debug("frameLength", {zlog::Int("length", *step.length)});
  if (step.outcome == ParseStep::Outcome::BadChecksum) {
    zlog::Logger.Error(kChecksumError, {zlog::Str("Call", "checkAndBuildResponse")});
  }
  return step;
}

void HandlerData(std::span<const std::uint8_t> bytes,
                 const std::function<void(DataPack)>& handler) {
  FrameParser parser;
  for (std::uint8_t byte : bytes) {
    ParseStep step = FeedLogged(parser, byte);
    if (step.outcome == ParseStep::Outcome::BadChecksum) return;
    if (step.outcome == ParseStep::Outcome::Frame) handler(std::move(step.frame));
  }
}

net::awaitable<void> HandlerDataLoop(
    ByteChannel& bytes, std::function<net::awaitable<void>(DataPack)> handler) {
  FrameParser parser;
  for (;;) {
    // A channel only fails a receive when it has been closed or cancelled:
    // both are the end of the link.
    auto [ec, byte] = co_await bytes.async_receive(net::as_tuple(net::use_awaitable));
    if (ec) co_return;
    ParseStep step = FeedLogged(parser, byte);
    if (step.outcome == ParseStep::Outcome::Frame) co_await handler(std::move(step.frame));
  }
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text.push_back(kAlphabet[(n >> 18) & 63]);
    text.push_back(kAlphabet[(n >> 12) & 63]);
    text.push_back(kAlphabet[(n >> 6) & 63]);
    text.push_back(kAlphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    text.push_back(kAlphabet[(n >> 18) & 63]);
    text.push_back(kAlphabet[(n >> 12) & 63]);
    text.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

}  // namespace corvane::lib
