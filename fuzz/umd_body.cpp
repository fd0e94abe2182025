// The UMD request bodies through binding and composing: any body binds or
// fails with a readable error, and a bound record composes into a packet
// whose every field can be read back against the record.
#include "check.h"
#include "route/umd_body.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {
namespace route = corvane::route;
namespace v31 = corvane::tlsumd::v31;
namespace v5 = corvane::tlsumd::v5;
using Bytes = std::vector<std::uint8_t>;

// Clamps v into 0..hi, the range the check expects a composed field to hold: Address 200 with hi
// 126 expects address byte 0x80 + 126, and Address -5 expects 0x80.
std::int64_t clampTo(std::int64_t v, std::int64_t hi) { return std::clamp<std::int64_t>(v, 0, hi); }

void checkV3(std::string_view body) {
  auto bound = route::BindUMD(body);
  if (!bound) {
    FUZZ_CHECK(!bound.error().empty(), "empty binding error");
    return;
  }
  // The expected bytes come from asPosted, a copy made before Compose is handed umd, not from umd
  // after the call.
  v31::UMD umd = *bound;
  const v31::UMD asPosted = umd;
  Bytes packet = v31::Compose(umd);
  FUZZ_CHECK(packet.size() == v31::kPacketSize, "v3.1 packet size");
  FUZZ_CHECK(packet[0] == 0x80 + clampTo(asPosted.Address, 126), "v3.1 address byte");
  // Bit 0 of each of T1 to T4 goes to bits 0 to 3, and Brightness clamped to 0..3 goes to bits 4
  // and 5: T1 = 1, T3 = 1 and Brightness 2 give 1 | 4 | 32 = 0x25.
  const int control = (asPosted.T1 & 1) | (asPosted.T2 & 1) << 1 | (asPosted.T3 & 1) << 2 |
                      (asPosted.T4 & 1) << 3 | clampTo(asPosted.Brightness, 3) << 4;
  FUZZ_CHECK(packet[1] == control, "v3.1 control byte");
  // A label longer than kTextSize is cut to kTextSize bytes, and a shorter one is expected to be
  // padded with zero bytes.
  const std::size_t taken = std::min(asPosted.Label.size(), v31::kTextSize);
  for (std::size_t i = 0; i < v31::kTextSize; ++i) {
    const std::uint8_t expected = i < taken ? static_cast<std::uint8_t>(asPosted.Label[i]) : 0;
    FUZZ_CHECK(packet[2 + i] == expected, "v3.1 label byte");
  }
}

// Little-endian: bytes 0x34 0x12 read as 0x1234.
std::uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

// The packet inside the stream form: 0xFE 0x02, then every 0xFE doubled.
Bytes unwrap(const Bytes& stream) {
  FUZZ_CHECK(stream.size() >= 2 && stream[0] == 0xFE && stream[1] == 0x02, "stream start");
  Bytes packet;
  // Each 0xFE after the two-byte start must be followed by another 0xFE, and the pair yields one
  // byte: FE 02 41 FE FE 42 unwraps to 41 FE 42.
  for (std::size_t i = 2; i < stream.size(); ++i) {
    if (stream[i] == 0xFE) {
      FUZZ_CHECK(i + 1 < stream.size() && stream[i + 1] == 0xFE, "lone 0xFE in the stream form");
      ++i;
    }
    packet.push_back(stream[i]);
  }
  return packet;
}

void checkV5(std::string_view body) {
  auto bound = route::BindComposeMessage(body);
  if (!bound) {
    FUZZ_CHECK(!bound.error().empty(), "empty binding error");
    return;
  }
  const v5::ComposeMessage& msg = *bound;
  auto composed = v5::Compose(msg);
  // With no displays, Compose must fail with exactly kErrNoDisplays; success or any other error
  // stops the run.
  if (msg.Displays.empty()) {
    FUZZ_CHECK(!composed && composed.error() == v5::kErrNoDisplays, "no displays must fail");
    return;
  }
  // Inputs are far too short for the length errors.
  FUZZ_CHECK(composed.has_value(), "v5.0 compose failed");
  // The stream form is unwrapped first, so the same field checks cover both forms.
  const Bytes packet = msg.Stream ? unwrap(*composed) : *composed;

  // The first two bytes count what follows them, so a 10-byte packet starts with 8. Six bytes are
  // the least that hold the count, version, flags and screen.
  FUZZ_CHECK(packet.size() >= 6 && get16(packet, 0) == packet.size() - 2, "v5.0 byte count");
  FUZZ_CHECK(packet[2] == 0 && packet[3] == (msg.Unicode ? 1 : 0), "v5.0 version and flags");
  FUZZ_CHECK(get16(packet, 4) == clampTo(msg.Screen, 0xFFFF), "v5.0 screen");
  // Each display message is a 6-byte head (index, control and text length, 16 bits each) followed
  // by its text. The walk must end exactly at the packet's last byte.
  std::size_t at = 6;
  for (const v5::DisplayMessage& d : msg.Displays) {
    FUZZ_CHECK(at + 6 <= packet.size(), "v5.0 display message cut");
    FUZZ_CHECK(get16(packet, at) == clampTo(d.Index, 0xFFFF), "v5.0 index");
    // Four 2-bit fields: RH 1, TXT 2, LH 3 and Brightness 0 give 1 | 8 | 48 = 57.
    const int control = clampTo(d.RH, 3) | clampTo(d.TXT, 3) << 2 | clampTo(d.LH, 3) << 4 | clampTo(d.Brightness, 3) << 6;
    FUZZ_CHECK(get16(packet, at + 2) == control, "v5.0 control");
    // With Unicode set, the text is compared as the bytes v5::utf16LEBytes gives for the label,
    // otherwise as the label's own bytes. The length field counts those bytes.
    const Bytes text = msg.Unicode ? v5::utf16LEBytes(d.Label) : Bytes(d.Label.begin(), d.Label.end());
    FUZZ_CHECK(get16(packet, at + 4) == text.size(), "v5.0 text length");
    at += 6;
    FUZZ_CHECK(at + text.size() <= packet.size() && std::equal(text.begin(), text.end(), packet.begin() + at),
               "v5.0 text");
    at += text.size();
  }
  FUZZ_CHECK(at == packet.size(), "v5.0 bytes after the last display message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::QuietLogger();
  // An empty input has no selector byte. Otherwise the low bit of the first byte chooses v5.0 or
  // v3.1, and the remaining bytes are the body.
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    checkV5(body);
  } else {
    checkV3(body);
  }
  return 0;
}
