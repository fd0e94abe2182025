// The reply parser three ways over the same bytes: one buffer through
// HandlerData, byte by byte through FrameParser, and through a byte channel
// with HandlerDataLoop. They must find the same frames (HandlerData only up to
// the first bad checksum, where it stops), and no way may collect more than
// one frame's worth of bytes.
#include "check.h"
#include "lib/pack.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
namespace net = boost::asio;
namespace lib = corvane::lib;
using Bytes = std::vector<std::uint8_t>;

// Long streams come from short inputs: a first byte 0xFF repeats the bytes
// after the second one (1 + 4 x the second byte times), so that a run without
// 0x5A under a short length field can pass the collection bound.
Bytes stream(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || data[0] != 0xFF) return Bytes(data, data + size);
  const std::size_t repeats = 1 + data[1] * 4u;
  Bytes out;
  for (std::size_t i = 0; i < repeats && out.size() < 96 * 1024; ++i) out.insert(out.end(), data + 2, data + size);
  return out;
}

net::awaitable<void> feed(lib::ByteChannel& channel, const Bytes& bytes) {
  for (std::uint8_t b : bytes) {
    auto [ec] = co_await channel.async_send(boost::system::error_code{}, b, net::as_tuple(net::use_awaitable));
    if (ec) break;
  }
  channel.close();
}

std::vector<lib::DataPack> throughLoop(const Bytes& bytes) {
  static net::io_context ioc;  // one for the whole run: making one costs more than a short input
  ioc.restart();
  lib::ByteChannel channel(ioc, 0);
  std::vector<lib::DataPack> frames;
  net::co_spawn(ioc, feed(channel, bytes), net::detached);
  net::co_spawn(ioc,
                lib::HandlerDataLoop(channel,
                                     [&frames](lib::DataPack p) -> net::awaitable<void> {
                                       frames.push_back(std::move(p));
                                       co_return;
                                     }),
                net::detached);
  ioc.run();
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::QuietLogger();
  const Bytes bytes = stream(data, size);

  std::vector<lib::DataPack> whole;
  lib::HandlerData(bytes, [&whole](lib::DataPack p) { whole.push_back(std::move(p)); });

  lib::FrameParser parser;
  std::vector<lib::DataPack> single;
  std::size_t beforeFirstBad = SIZE_MAX;
  for (std::uint8_t b : bytes) {
    lib::ParseStep step = parser.Feed(b);
    FUZZ_CHECK(parser.Collected() <= lib::kMaxFrameLength, "collection beyond one frame");
    if (step.outcome == lib::ParseStep::Outcome::BadChecksum && beforeFirstBad == SIZE_MAX) {
      beforeFirstBad = single.size();
    }
    if (step.outcome == lib::ParseStep::Outcome::Frame) {
      FUZZ_CHECK(step.frame.Data.size() + lib::kMinReplyLength <= lib::kMaxFrameLength, "frame longer than its field");
      single.push_back(std::move(step.frame));
    }
  }

  const std::size_t agreed = beforeFirstBad == SIZE_MAX ? single.size() : beforeFirstBad;
  FUZZ_CHECK(whole.size() == agreed, "HandlerData found another number of frames");
  for (std::size_t i = 0; i < agreed; ++i) FUZZ_CHECK(whole[i] == single[i], "HandlerData found another frame");

  // A coroutine hand-over per byte is slow; short streams say as much.
  if (bytes.size() <= 4096) FUZZ_CHECK(throughLoop(bytes) == single, "HandlerDataLoop found other frames");
  return 0;
}
