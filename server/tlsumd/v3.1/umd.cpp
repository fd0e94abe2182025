#include "tlsumd/v3.1/umd.h"

#include <algorithm>

namespace corvane::tlsumd::v31 {

namespace {

constexpr std::uint8_t kHeaderBase = 0x80;
constexpr std::int64_t kMaxAddress = 126;
constexpr std::int64_t kMaxBrightness = 3;

struct ControlBits {
  std::int64_t UMD::*field;
  unsigned shift;
  std::uint8_t mask;  // applied before shifting
};

// Bits 6 and 7 stay 0: always display data, never command data.
constexpr ControlBits kControl[] = {
    {&UMD::T1, 0, 0x1}, {&UMD::T2, 1, 0x1}, {&UMD::T3, 2, 0x1},
    {&UMD::T4, 3, 0x1}, {&UMD::Brightness, 4, 0x3},
};

}  // namespace

std::vector<std::uint8_t> Compose(UMD& umd) {
  umd.Brightness = std::clamp<std::int64_t>(umd.Brightness, 0, kMaxBrightness);
  umd.Address = std::clamp<std::int64_t>(umd.Address, 0, kMaxAddress);

  std::uint8_t control = 0;
  for (const ControlBits& bits : kControl) {
    control |= static_cast<std::uint8_t>((umd.*bits.field & bits.mask) << bits.shift);
  }

  std::vector<std::uint8_t> packet;
  packet.reserve(kPacketSize);
  packet.push_back(static_cast<std::uint8_t>(kHeaderBase + umd.Address));
  packet.push_back(control);
  // The label's bytes as they are; a multi-byte character at the cut is split.
  const std::size_t taken = std::min(umd.Label.size(), kTextSize);
  packet.insert(packet.end(), umd.Label.begin(), umd.Label.begin() + taken);
  packet.resize(kPacketSize, 0x00);
  return packet;
}

}  // namespace corvane::tlsumd::v31
