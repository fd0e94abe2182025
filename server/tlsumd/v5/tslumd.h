// TSL UMD 5.0: one packet for one screen, with one display message per entry.
// Every multi-byte field is 16-bit little-endian.
//
//   packet:  PBC(2) VER(1)=0 FLAGS(1) SCREEN(2) DMSG...
//   DMSG:    INDEX(2) CONTROL(2) LENGTH(2) TEXT(LENGTH)
//   CONTROL: bits 0-1 RH tally, 2-3 text tally, 4-5 LH tally, 6-7 brightness
// PBC counts the bytes after itself. The stream form is 0xFE 0x02 followed by
// the packet with every 0xFE doubled.
#pragma once

#include <boost/system/result.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tlsumd::v5 {

inline constexpr std::string_view kErrNoDisplays = "至少需要一个显示设备信息";
inline constexpr std::string_view kErrTextTooLong = "文本长度超出最大限制（65535字节）";
inline constexpr std::string_view kErrPacketTooLong = "消息长度超出范围";

struct DisplayMessage {
  std::int64_t Index = 0;       // 0 to 65535
  std::int64_t Brightness = 0;  // 0 to 3
  std::int64_t RH = 0;          // tallies 0 to 3: off, red, green, yellow
  std::int64_t LH = 0;
  std::int64_t TXT = 0;
  std::string Label;

  bool operator==(const DisplayMessage&) const = default;
};

// One packet as the browser posts it.
struct ComposeMessage {
  std::string IP;         // destination, used by the sender
  std::int64_t Port = 0;  // destination port, used by the sender (0: the default)
  bool Unicode = false;   // labels as UTF-16LE instead of their UTF-8 bytes
  std::int64_t Screen = 0;  // 0 to 65535
  std::vector<DisplayMessage> Displays;  // at least one, in packet order
  bool Stream = false;    // give the stream form

  bool operator==(const ComposeMessage&) const = default;
};

using Bytes = std::vector<std::uint8_t>;
using Result = boost::system::result<Bytes, std::string>;

// The packet, or its stream form. Fails with kErrNoDisplays, kErrTextTooLong or
// kErrPacketTooLong. Numbers out of range are clamped; `msg` is not changed.
Result Compose(const ComposeMessage& msg);

// One display message; fails with kErrTextTooLong.
Result composeDMSG(std::int64_t index, std::int64_t brightness, std::int64_t rh, std::int64_t lh,
                   std::int64_t txt, std::string_view label, bool unicode);

// UTF-16LE bytes of UTF-8 text. Each maximal ill-formed part of the input
// becomes one U+FFFD (as browsers decode); code points beyond U+FFFF become
// surrogate pairs.
Bytes utf16LEBytes(std::string_view text);

// 0xFE 0x02, then `packet` with every 0xFE doubled.
Bytes wrapForStream(std::span<const std::uint8_t> packet);

}  // namespace corvane::tlsumd::v5
