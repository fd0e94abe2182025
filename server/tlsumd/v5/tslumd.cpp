/*
 * Builds TSL UMD 5.0 packets. Compose writes the header (PBC, VER, FLAGS, SCREEN) with a zero PBC,
 * appends one DMSG per display from composeDMSG, then fills in the PBC once the length is known.
 * In Unicode mode each label goes through utf16LEBytes; otherwise its bytes are sent as they are.
 * An over-long label text or packet gives an error Result and no bytes. For stream use,
 * wrapForStream prefixes the finished packet and doubles each escape byte.
 */
#include "tlsumd/v5/tslumd.h"

#include <algorithm>

namespace corvane::tlsumd::v5 {

namespace {

constexpr std::int64_t kMax16 = 0xFFFF;
constexpr std::int64_t kMaxTally = 3;
constexpr std::uint8_t kVersion = 0;
constexpr std::uint8_t kFlagUnicode = 0x01;
// Two bytes of PBC, one of VER, one of FLAGS and two of SCREEN.
constexpr std::size_t kHeaderSize = 6;  // PBC, VER, FLAGS, SCREEN
constexpr std::size_t kPbcSize = 2;
constexpr std::uint8_t kStreamEscape = 0xFE;
constexpr std::uint8_t kStreamStart = 0x02;
constexpr char32_t kReplacement = 0xFFFD;

// Low byte first: 0x1234 gives 0x34 then 0x12.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Negative values become 0, and values above 65535 become 65535.
std::uint16_t clamp16(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, kMax16)); }

// Two bits each; CONTROL bits 8 to 15 stay 0 (display data, never control data).
constexpr unsigned kRhShift = 0;
constexpr unsigned kTxtShift = 2;
constexpr unsigned kLhShift = 4;
constexpr unsigned kBrightnessShift = 6;

// One step of UTF-8 decoding: the code point (U+FFFD for an ill-formed part)
// and how many bytes it took.
struct Decoded {
  char32_t cp;
  std::size_t used;
};

// Decodes at the start of `s` (not empty). An ill-formed part is the longest
// prefix of a well-formed sequence, at least one byte; it gives one U+FFFD.
Decoded decodeUtf8(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t trail = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {kReplacement, 1};
  }
  for (std::size_t k = 1; k <= trail; ++k) {
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    // Ends the step at the first bad or missing byte, so that byte starts the next step. For E2 82
    // 41, the 0x41 at k=2 gives {U+FFFD, 2}, and 0x41 is then decoded as 'A'.
    if (k >= s.size() || byte(k) < min || byte(k) > max) return {kReplacement, k};
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  return {cp, trail + 1};
}

}  // namespace

Bytes utf16LEBytes(std::string_view text) {
  Bytes out;
  out.reserve(text.size() * 2);
  while (!text.empty()) {
    const Decoded d = decodeUtf8(text);
    text.remove_prefix(d.used);
    // A code point below U+10000 is one 16-bit unit; larger ones become a surrogate pair. For
    // U+1F600, v=0xF600, giving 0xD83D (0xD800+0x3D) and then 0xDE00 (0xDC00+0x200).
    if (d.cp < 0x10000) {
      put16(out, static_cast<std::uint16_t>(d.cp));
    } else {
      const char32_t v = d.cp - 0x10000;
      put16(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      put16(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

Result composeDMSG(std::int64_t index, std::int64_t brightness, std::int64_t rh, std::int64_t lh,
                   std::int64_t txt, std::string_view label, bool unicode) {
  const auto tally = [](std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, kMaxTally)); };
  // Each value is clamped to 0..3. With rh=1, txt=2, lh=3 and brightness=3: 1 | 8 | 48 | 192 =
  // 0xF9.
  const std::uint16_t control = static_cast<std::uint16_t>(
      (tally(rh) << kRhShift) | (tally(txt) << kTxtShift) | (tally(lh) << kLhShift) |
      (tally(brightness) << kBrightnessShift));

  Bytes text = unicode ? utf16LEBytes(label) : Bytes(label.begin(), label.end());
  // The LENGTH field has 16 bits, so a longer text is refused rather than cut.
  if (text.size() > static_cast<std::size_t>(kMax16)) {
    return Result(boost::system::in_place_error, std::string(kErrTextTooLong));
  }

  Bytes dmsg;
  dmsg.reserve(6 + text.size());
  put16(dmsg, clamp16(index));
  put16(dmsg, control);
  put16(dmsg, static_cast<std::uint16_t>(text.size()));
  dmsg.insert(dmsg.end(), text.begin(), text.end());
  return dmsg;
}

Result Compose(const ComposeMessage& msg) {
  if (msg.Displays.empty()) return Result(boost::system::in_place_error, std::string(kErrNoDisplays));

  Bytes packet;
  packet.reserve(kHeaderSize);
  // This placeholder must stay first, because bytes 0 and 1 are overwritten below.
  put16(packet, 0);  // PBC, written once the length is known
  packet.push_back(kVersion);
  packet.push_back(msg.Unicode ? kFlagUnicode : 0x00);
  put16(packet, clamp16(msg.Screen));

  for (const DisplayMessage& d : msg.Displays) {
    Result dmsg = composeDMSG(d.Index, d.Brightness, d.RH, d.LH, d.TXT, d.Label, msg.Unicode);
    if (!dmsg) return dmsg;
    packet.insert(packet.end(), dmsg->begin(), dmsg->end());
  }

  // The PBC counts every byte after itself. With one display and an empty label, the packet is
  // 6+6=12 bytes, so pbc=10.
  const std::size_t pbc = packet.size() - kPbcSize;
  if (pbc > static_cast<std::size_t>(kMax16)) {
    return Result(boost::system::in_place_error, std::string(kErrPacketTooLong));
  }
  packet[0] = static_cast<std::uint8_t>(pbc & 0xFF);
  packet[1] = static_cast<std::uint8_t>(pbc >> 8);

  // Wrapping comes last, so the PBC counts neither the prefix nor the doubled escapes.
  if (msg.Stream) return wrapForStream(packet);
  return packet;
}

Bytes wrapForStream(std::span<const std::uint8_t> packet) {
  Bytes out{kStreamEscape, kStreamStart};
  // Reserves room for about one escape per 8 bytes; more escapes than that only cause a
  // reallocation.
  out.reserve(2 + packet.size() + packet.size() / 8);
  for (std::uint8_t b : packet) {
    out.push_back(b);
    // Every 0xFE of the packet is doubled, so that only an undoubled 0xFE followed by 0x02 marks a
    // start.
    if (b == kStreamEscape) out.push_back(kStreamEscape);
  }
  return out;
}

}  // namespace corvane::tlsumd::v5
