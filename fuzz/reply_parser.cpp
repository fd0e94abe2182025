// The reply parser over good frames embedded in noise. The input is a recipe:
// each part starts with a control byte whose low bit chooses a good frame
// (fields and data from the bytes that follow, length and checksum made
// right) or raw noise (copied as it is, 0x5A and false frames included). The
// stream is parsed whole, in pieces cut where the input says and one byte at
// a time. Every way must find the same frames, those of the reference rule,
// each as soon as its last byte is in; every good frame put in must be found
// unless a false frame that passes its checksum overlaps it; and the parser
// never holds a whole longest reply.
#include "check.h"
#include "lib/pack.h"

#include "../tests/lib/reply_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
namespace lib = corvane::lib;
namespace ts = corvane::testsupport;
using Bytes = std::vector<std::uint8_t>;

struct Recipe {
  Bytes stream;
  std::vector<ts::FoundFrame> good;
  std::vector<std::size_t> cuts;
};

Recipe cook(const std::uint8_t* data, std::size_t size) {
  Recipe r;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const std::uint8_t control = next();
    if (control & 1) {
      // A good frame: seven header bytes, then (control >> 1) data bytes, up
      // to 127 (the longest would need longer inputs than help here).
      const std::size_t dataLength = control >> 1;
      Bytes f = {lib::kFrameStart, 0, 0};
      for (std::size_t k = 0; k < 7 + dataLength; ++k) f.push_back(next());
      const std::size_t length = f.size() + 2;
      f[1] = static_cast<std::uint8_t>(length & 0xFF);
      f[2] = static_cast<std::uint8_t>(length >> 8);
      std::uint8_t sum = 0;
      for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
      f.push_back(sum);
      f.push_back(lib::kFrameEnd);
      r.good.push_back({r.stream.size(), f.size()});
      r.stream.insert(r.stream.end(), f.begin(), f.end());
    } else {
      const std::size_t n = std::min<std::size_t>(control >> 1, size - i);
      r.stream.insert(r.stream.end(), data + i, data + i + n);
      i += n;
    }
  }
  // Pieces: lengths 1 to 32 taken from the input's bytes in turn.
  std::size_t at = 0;
  for (std::size_t k = 0; size > 0; ++k) {
    at += 1 + data[k % size] % 32;
    if (at >= r.stream.size()) break;
    r.cuts.push_back(at);
  }
  return r;
}

class Recorder : public lib::FrameSink {
 public:
  Recorder(const lib::FrameParser& parser, bool bytewise) : parser_(parser), bytewise_(bytewise) {}
  void Frame(std::span<const std::uint8_t> frame, std::uint64_t start) override {
    if (bytewise_) FUZZ_CHECK(parser_.Fed() == start + frame.size(), "a frame came later than its last byte");
    FUZZ_CHECK(lib::checkAndBuildResponse(frame, frame.size()).has_value(), "a frame with a bad checksum");
    found.push_back({start, frame.size()});
  }
  std::vector<ts::FoundFrame> found;

 private:
  const lib::FrameParser& parser_;
  bool bytewise_;
};

std::vector<ts::FoundFrame> parse(const Bytes& stream, const std::vector<std::size_t>& cuts) {
  lib::FrameParser parser;
  Recorder rec(parser, cuts.size() + 1 == stream.size());
  std::size_t at = 0;
  auto feed = [&](std::size_t to) {
    parser.Feed(std::span(stream).subspan(at, to - at), rec);
    FUZZ_CHECK(parser.Collected() < lib::kMaxReplyLength, "the parser holds a whole longest reply");
    at = to;
  };
  for (std::size_t cut : cuts) feed(cut);
  feed(stream.size());
  return rec.found;
}

bool overlaps(const ts::FoundFrame& a, const ts::FoundFrame& b) {
  return a.start < b.start + b.length && b.start < a.start + a.length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::QuietLogger();
  const Recipe r = cook(data, size);

  const std::vector<ts::FoundFrame> whole = parse(r.stream, {});
  FUZZ_CHECK(whole == ts::ReferenceFrames(r.stream), "the parser and the reference rule differ");
  FUZZ_CHECK(parse(r.stream, r.cuts) == whole, "pieces give other frames");
  std::vector<std::size_t> everyByte;
  for (std::size_t k = 1; k < r.stream.size(); ++k) everyByte.push_back(k);
  FUZZ_CHECK(parse(r.stream, everyByte) == whole, "one byte at a time gives other frames");

  for (const ts::FoundFrame& g : r.good) {
    if (std::find(whole.begin(), whole.end(), g) != whole.end()) continue;
    const bool hiddenByFalseFrame = std::any_of(whole.begin(), whole.end(), [&](const ts::FoundFrame& f) {
      return overlaps(f, g) && std::find(r.good.begin(), r.good.end(), f) == r.good.end();
    });
    FUZZ_CHECK(hiddenByFalseFrame, "a good frame was lost with no false frame over it");
  }

  // The buffer form finds the same frames, with their fields.
  std::size_t k = 0;
  lib::HandlerData(r.stream, [&](lib::DataPack p) {
    FUZZ_CHECK(k < whole.size(), "HandlerData found more frames");
    const ts::FoundFrame& f = whole[k++];
    FUZZ_CHECK(p == lib::ReplyFields(std::span(r.stream).subspan(f.start, f.length)), "HandlerData found another frame");
  });
  FUZZ_CHECK(k == whole.size(), "HandlerData found fewer frames");
  return 0;
}
