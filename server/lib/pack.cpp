#include "lib/pack.h"

#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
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

DataPack ReplyFields(std::span<const std::uint8_t> frame) {
  DataPack pack;
  for (const ByteField& f : kReplyFields) pack.*f.field = frame[f.offset];
  pack.Data.assign(frame.begin() + kReplyData, frame.end() - 2);
  return pack;
}

namespace {

constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
constexpr std::uint64_t kStarts = 0x5Aull * kOnes;
constexpr bool kLittle = std::endian::native == std::endian::little;
// The place of a word's first byte in memory.
constexpr std::uint64_t kFirstByte = kLittle ? 0xFFull : 0xFFull << 56;

// Byte sums of a frame eight bytes at a time: the even and the odd bytes of
// each word are added in 16-bit lanes, which cannot overflow for fewer than
// 257 words (2,056 bytes, above every length the parser sums). Only the low
// eight bits of the total count, so the lanes are added up modulo 2^16.
std::uint8_t foldLanes(std::uint64_t lanes) {
  return static_cast<std::uint8_t>((lanes * 0x0001000100010001ull) >> 48);
}

static_assert(kMaxReplyLength < 256 * 8, "the lanes would overflow");

// The 8-bit sum of the first `size` bytes (at least 8) of a candidate frame,
// and in the same pass whether a 0x5A may lie among its bytes 1 to size - 1:
// a 0x5A byte becomes a zero byte under the XOR, which the borrow test finds.
// It may say so wrongly, never the other way round. The last bytes are read
// as the word that ends with them, less the bytes already counted (the first
// in memory), so that no loop of single bytes is left, whose length changes
// from frame to frame and defeats the branch predictor.
std::uint8_t sumLookingForStarts(const std::uint8_t* p, std::size_t size, bool& maybeStart) {
  std::uint64_t lanes = 0;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    lanes += (word & kLow) + ((word >> 8) & kLow);
    std::uint64_t starts = word ^ kStarts;
    if (i == 0) starts |= kFirstByte;  // the frame's own start byte
    seen |= (starts - kOnes) & ~starts & kHigh;
  }
  const std::size_t rest = size - i;  // 0 to 7 bytes, the high ones of the last word
  std::uint64_t word;
  std::memcpy(&word, p + size - 8, 8);
  const unsigned counted = (8 - rest) * 8 & 63;
  const std::uint64_t keep = (kLittle ? ~0ull << counted : ~0ull >> counted) & (0ull - (rest != 0));
  const std::uint64_t tail = word & keep;
  lanes += (tail & kLow) + ((tail >> 8) & kLow);
  const std::uint64_t starts = word ^ kStarts;
  seen |= (starts - kOnes) & ~starts & kHigh & keep;
  maybeStart = seen != 0;
  return foldLanes(lanes);
}

std::uint8_t fastSum8(const std::uint8_t* p, std::size_t size) {
  bool ignored = false;
  return sumLookingForStarts(p, size, ignored);
}

}  // namespace

void FrameParser::Feed(std::span<const std::uint8_t> bytes, FrameSink& sink) {
  if (bytes.empty()) return;
  // Nothing held: the buffer is scanned where it lies and only what may still
  // become a frame is copied.
  const bool inPlace = held_.empty();
  if (inPlace) {
    heldFrom_ = fed_;
  } else {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
  }
  fed_ += bytes.size();
  const std::uint8_t* window = inPlace ? bytes.data() : held_.data();
  scan(window, heldFrom_, sink);

  // Keep the bytes from the first candidate that may still complete: an open
  // one, or a 0x5A whose length has not come yet.
  std::uint64_t keep = open_.empty() ? examined_ : std::min(open_.front().start, examined_);
  keep = std::max(keep, from_);
  if (inPlace) {
    held_.assign(window + (keep - heldFrom_), window + (fed_ - heldFrom_));
  } else {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(keep - heldFrom_));
  }
  heldFrom_ = keep;
}

// Judges candidates in the order their last bytes came: the complete open one
// that ends first (the one that starts first on a tie) is checked, after every
// 0x5A that could start a candidate ending even earlier has been seen.
void FrameParser::scan(const std::uint8_t* window, std::uint64_t base, FrameSink& sink) {
  constexpr std::uint64_t kNone = UINT64_MAX;
  const std::uint64_t end = fed_;
  for (;;) {
    // The common case first: no candidate open, and a frame that is whole in
    // the window with no 0x5A in the part that could start a frame ending
    // before it. It is judged at once; anything else goes the long way.
    while (open_.empty() && examined_ < end) {
      const auto* found = static_cast<const std::uint8_t*>(
          std::memchr(window + (examined_ - base), kFrameStart, static_cast<std::size_t>(end - examined_)));
      if (!found) {
        examined_ = end;
        return;
      }
      const std::uint64_t at = base + static_cast<std::uint64_t>(found - window);
      const std::size_t length = at + kLengthHi < end ? found[kLengthLo] + 256u * found[kLengthHi] : 0;
      if (length < kMinReplyLength || length > kMaxReplyLength || at + length > end) {
        examined_ = at;
        break;
      }
      const std::size_t sumAt = length - 2;
      bool maybeStart = false;
      const std::uint8_t sum = sumLookingForStarts(found, sumAt, maybeStart);
      if (maybeStart && std::memchr(found + 1, kFrameStart, length - kMinReplyLength)) {
        examined_ = at;
        break;
      }
      sink.Candidate(at, static_cast<std::uint16_t>(length));
      if (sum == found[sumAt]) {
        from_ = examined_ = at + length;
        sink.Frame(std::span(found, length), at);
      } else {
        examined_ = at + 1;
        sink.BadChecksum(at, static_cast<std::uint16_t>(length));
      }
    }
    std::size_t best = SIZE_MAX;
    std::uint64_t bestEnd = kNone;
    for (std::size_t i = 0; i < open_.size(); ++i) {
      const std::uint64_t e = open_[i].start + open_[i].length;
      if (e <= end && e < bestEnd) {
        best = i;
        bestEnd = e;
      }
    }
    // A candidate must start at least 12 bytes before its end to end first.
    std::uint64_t limit = bestEnd == kNone ? end : std::min(end, bestEnd - kMinReplyLength);
    while (examined_ < limit) {
      const auto* found = static_cast<const std::uint8_t*>(
          std::memchr(window + (examined_ - base), kFrameStart, static_cast<std::size_t>(limit - examined_)));
      if (!found) {
        examined_ = limit;
        break;
      }
      const std::uint64_t at = base + static_cast<std::uint64_t>(found - window);
      if (at + kLengthHi >= end) {  // its length has not come yet
        examined_ = at;
        break;
      }
      examined_ = at + 1;
      const std::size_t length = found[kLengthLo] + 256u * found[kLengthHi];
      sink.Candidate(at, static_cast<std::uint16_t>(length));
      if (length < kMinReplyLength || length > kMaxReplyLength) continue;
      open_.push_back({at, static_cast<std::uint32_t>(length)});
      if (at + length <= end && at + length < bestEnd) {
        best = open_.size() - 1;
        bestEnd = at + length;
        limit = std::min(limit, bestEnd - kMinReplyLength);
      }
    }
    if (best == SIZE_MAX) return;

    const Open candidate = open_[best];
    const std::uint8_t* frame = window + (candidate.start - base);
    const std::size_t sumAt = candidate.length - 2;
    if (fastSum8(frame, sumAt) == frame[sumAt]) {
      from_ = candidate.start + candidate.length;
      // Every open candidate that starts inside the frame or before it is given up.
      auto firstAfter = std::find_if(open_.begin(), open_.end(), [this](const Open& o) { return o.start >= from_; });
      open_.erase(open_.begin(), firstAfter);
      examined_ = std::max(examined_, from_);
      sink.Frame(std::span(frame, candidate.length), candidate.start);
    } else {
      if (best == 0) sink.BadChecksum(candidate.start, static_cast<std::uint16_t>(candidate.length));
      open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }
}

LoggedSink::LoggedSink(const std::function<void(DataPack)>& onFrame)
    : onFrame_(onFrame), debug_(zlog::Logger.Enabled(zlog::Level::Debug)) {}

void LoggedSink::Candidate(std::uint64_t, std::uint16_t length) {
  if (!debug_) return;
  zlog::Logger.Debug("Frame Start");
  zlog::Logger.Debug("frameLength", {zlog::Int("length", length)});
}

void LoggedSink::BadChecksum(std::uint64_t, std::uint16_t) {
  zlog::Logger.Error(kChecksumError, {zlog::Str("Call", "checkAndBuildResponse")});
}

void LoggedSink::Frame(std::span<const std::uint8_t> frame, std::uint64_t) { onFrame_(ReplyFields(frame)); }

void HandlerData(std::span<const std::uint8_t> bytes,
                 const std::function<void(DataPack)>& handler) {
  FrameParser parser;
  LoggedSink sink(handler);
  parser.Feed(bytes, sink);
}

net::awaitable<void> HandlerDataLoop(
    ByteChannel& bytes, std::function<net::awaitable<void>(DataPack)> handler) {
  FrameParser parser;
  // At most one frame completes per byte.
  std::vector<DataPack> done;
  const std::function<void(DataPack)> collect = [&done](DataPack pack) { done.push_back(std::move(pack)); };
  LoggedSink sink(collect);
  for (;;) {
    // A channel only fails a receive when it has been closed or cancelled:
    // both are the end of the link.
    auto [ec, byte] = co_await bytes.async_receive(net::as_tuple(net::use_awaitable));
    if (ec) co_return;
    parser.Feed(std::span(&byte, 1), sink);
    for (DataPack& pack : done) co_await handler(std::move(pack));
    done.clear();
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
