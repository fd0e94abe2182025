// Reply-frame parser throughput over a long stream of good frames, beside a
// memchr scan for the start byte over the same buffer (the least any parser
// must do: look at every byte once).
#include "bench.h"

#include "lib/pack.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <span>
#include <random>

namespace corvane::bench {
namespace {

// Good reply frames back to back, with no 0x5A inside any frame (so that the
// memchr baseline counts one start per frame).
std::vector<std::uint8_t> replyStream(std::size_t frames) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t n = random() % 61;  // 0..60 data bytes
    std::vector<std::uint8_t> f{0x5A, static_cast<std::uint8_t>(12 + n), 0x00, 0x20, 0x01, 0x02, 0x00, 0x01, 0xFE, 0x00};
    for (std::size_t k = 0; k < n; ++k) {
      auto b = static_cast<std::uint8_t>(random());
      f.push_back(b == 0x5A ? 0x5B : b);
    }
    unsigned sum = 0;
    for (auto b : f) sum += b;
    if (static_cast<std::uint8_t>(sum) == 0x5A) {
      // Move the checksum off 0x5A with the result byte.
      f[9] = 1;
      ++sum;
    }
    f.push_back(static_cast<std::uint8_t>(sum));
    f.push_back(0xDD);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// The least CPU time of this thread over `rounds` runs: on a machine shared
// with builds, wall time measures the neighbours.
double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <class F>
double bestSeconds(int rounds, F&& f) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const double start = threadSeconds();
    f();
    best = std::min(best, threadSeconds() - start);
  }
  return best;
}

}  // namespace

int ParserBench() {
  const std::size_t frameCount = 200'000;
  std::vector<std::uint8_t> stream = replyStream(frameCount);
  const double mb = static_cast<double>(stream.size()) / 1e6;

  std::size_t parsed = 0;
  double handlerData = bestSeconds(15, [&] {
    parsed = 0;
    lib::HandlerData(stream, [&](lib::DataPack) { ++parsed; });
  });
  struct Counter : lib::FrameSink {
    std::size_t frames = 0;
    void Frame(std::span<const std::uint8_t>, std::uint64_t) override { ++frames; }
  };
  std::size_t fed = 0;
  double feed = bestSeconds(15, [&] {
    lib::FrameParser parser;
    Counter counter;
    parser.Feed(stream, counter);
    fed = counter.frames;
  });
  // As a serial link reads: 256-byte pieces, frames cut at their edges.
  std::size_t pieced = 0;
  double pieces = bestSeconds(15, [&] {
    lib::FrameParser parser;
    Counter counter;
    for (std::size_t at = 0; at < stream.size(); at += 256) {
      parser.Feed(std::span(stream).subspan(at, std::min<std::size_t>(256, stream.size() - at)), counter);
    }
    pieced = counter.frames;
  });
  std::size_t starts = 0;
  double scan = bestSeconds(15, [&] {
    starts = 0;
    const std::uint8_t* p = stream.data();
    const std::uint8_t* end = p + stream.size();
    while ((p = static_cast<const std::uint8_t*>(std::memchr(p, 0x5A, static_cast<std::size_t>(end - p))))) {
      ++starts;
      ++p;
    }
  });

  std::printf("parser: %zu reply frames, %.1f MB\n", frameCount, mb);
  std::printf("  HandlerData (with log calls)   %8.1f MB/s  %10.0f frames/s  (%zu frames)\n", mb / handlerData,
              frameCount / handlerData, parsed);
  std::printf("  FrameParser::Feed (pure)       %8.1f MB/s  %10.0f frames/s  (%zu frames)\n", mb / feed,
              frameCount / feed, fed);
  std::printf("    in 256-byte pieces           %8.1f MB/s  %10.0f frames/s  (%zu frames)\n", mb / pieces,
              frameCount / pieces, pieced);
  std::printf("  baseline: memchr for 0x5A      %8.1f MB/s  %10.0f frames/s  (%zu starts)\n", mb / scan,
              frameCount / scan, starts);
  return parsed == frameCount && fed == frameCount && pieced == frameCount && starts == frameCount ? 0 : 1;
}

}  // namespace corvane::bench
