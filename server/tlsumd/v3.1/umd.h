// TSL UMD 3.1: one 18-byte display message for one display address.
//
//   byte 0    0x80 + address (0 to 126)
//   byte 1    control: bit 0 T1, bit 1 T2, bit 2 T3, bit 3 T4, bits 4-5 brightness
//   bytes 2+  16 bytes of label text, cut or padded with 0x00
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tlsumd::v31 {

inline constexpr std::size_t kPacketSize = 18;
inline constexpr std::size_t kTextSize = 16;

// One message as the browser posts it.
struct UMD {
  std::string IP;            // destination, used by the sender
  std::int64_t Port = 0;     // destination port, used by the sender (0: the default)
  std::string Version;       // carried along, not used here
  std::int64_t Address = 0;  // 0 to 126
  std::int64_t Brightness = 0;  // 0 to 3
  std::string Label;         // UTF-8 bytes sent unchanged
  std::int64_t T1 = 0;       // tallies: only bit 0 counts
  std::int64_t T2 = 0;
  std::int64_t T3 = 0;
  std::int64_t T4 = 0;

  bool operator==(const UMD&) const = default;
};

// The 18-byte packet. Clamps Address and Brightness into their ranges and
// writes the clamped values back into `umd`. Cannot fail.
std::vector<std::uint8_t> Compose(UMD& umd);

}  // namespace corvane::tlsumd::v31
