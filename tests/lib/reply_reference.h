// The reply parser's rule written the plain way, for tests to hold the real
// parser against: as each byte arrives, the candidates (a 0x5A whose length
// field reads 12 to kMaxReplyLength) that end on it are checked, earliest start
// first, among those that start after the last frame found; the first good one
// is a frame.
#pragma once

#include "lib/pack.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::testsupport {

struct FoundFrame {
  std::uint64_t start = 0;
  std::size_t length = 0;
  bool operator==(const FoundFrame&) const = default;
};

inline std::vector<FoundFrame> ReferenceFrames(std::span<const std::uint8_t> s) {
  std::vector<FoundFrame> candidates;
  for (std::size_t q = 0; q + 3 <= s.size(); ++q) {
    if (s[q] != lib::kFrameStart) continue;
    const std::size_t length = s[q + 1] + 256u * s[q + 2];
    if (length < lib::kMinReplyLength || length > lib::kMaxReplyLength || q + length > s.size()) continue;
    candidates.push_back({q, length});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const FoundFrame& a, const FoundFrame& b) {
    return a.start + a.length < b.start + b.length;
  });
  std::vector<FoundFrame> frames;
  std::uint64_t from = 0;
  for (const FoundFrame& c : candidates) {
    if (c.start < from) continue;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 2 < c.length; ++i) sum = static_cast<std::uint8_t>(sum + s[c.start + i]);
    if (sum != s[c.start + c.length - 2]) continue;
    frames.push_back(c);
    from = c.start + c.length;
  }
  return frames;
}

}  // namespace corvane::testsupport
