// The device command frame: the request frames we send and the reply frames we
// find in what the devices send back.
//
// Request frame (N data bytes, N + 11 bytes in all):
//   5A | len lo | len hi | type1 | type2 | type3 | 00 | id | cmd | data... | sum | DD
// Reply frame (L bytes, L >= 12):
//   5A | len lo | len hi | type1 | type2 | type3 | type4 | id | cmd | ret | data... | sum | end
// The length counts the whole frame; the sum is the 8-bit sum of every byte
// before it, start byte included. The end byte of a reply is not examined.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/json/object.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::lib {

inline constexpr std::uint8_t kFrameStart = 0x5A;
inline constexpr std::uint8_t kFrameEnd = 0xDD;
inline constexpr std::size_t kMinReplyLength = 12;
// The length field has 16 bits, so no frame is longer.
inline constexpr std::size_t kMaxFrameLength = 0xFFFF;

inline constexpr const char* kChecksumError = "check sum no equal";

// One command or reply frame in memory. Handed around by value.
struct DataPack {
  std::uint8_t DeviceType1 = 0;
  std::uint8_t DeviceType2 = 0;  // screen number
  std::uint8_t DeviceType3 = 0;  // device code (serial), 0xFF (LAN)
  std::uint8_t DeviceType4 = 0;  // only filled from replies; requests send 0
  std::uint8_t DeviceId = 0;
  std::uint8_t Command = 0;
  std::vector<std::uint8_t> Data;
  std::uint8_t Ret = 0;  // only filled from replies

  // The request frame, logged at DEBUG as lower-case hex. Data must hold at
  // most 65,524 bytes so that the length fits its field; the links' message
  // limit keeps requests far below that.
  std::vector<std::uint8_t> Build() const;

  // The record for log lines: field names as keys, Data in Base64.
  boost::json::object ToJson() const;

  bool operator==(const DataPack&) const = default;
};

// The request frame of `pack`, without logging.
std::vector<std::uint8_t> RequestFrame(const DataPack& pack);

// Checks the checksum of the reply frame held in the first `length` bytes of
// `bytes` and reads its fields. Fails with kChecksumError on a mismatch, and
// with "frame too short" when `length` is below 12 or beyond `bytes`.
boost::system::result<DataPack, std::string> checkAndBuildResponse(
    std::span<const std::uint8_t> bytes, std::size_t length);

// What one byte did to the parser.
struct ParseStep {
  enum class Outcome {
    Pending,      // nothing completed
    Frame,        // a good frame completed; it is in `frame`
    BadChecksum,  // a frame completed with a wrong checksum and was dropped
    Overflow,     // too many bytes under a short length field; dropped, waiting for 0x5A
  };
  bool frameStart = false;              // the byte was 0x5A and restarted the collection
  std::optional<std::uint16_t> length;  // the byte completed the length field
  Outcome outcome = Outcome::Pending;
  DataPack frame;
};

// Finds reply frames in a byte stream, one byte at a time. A 0x5A starts a
// frame; bytes outside a frame are dropped. A frame completes when it holds as
// many bytes as its length field says (at least 12). Inside a frame that can
// complete, 0x5A is an ordinary byte (data, checksum or the low length byte);
// it starts afresh in the place of the high length byte and under a length
// below 12. Such a length never completes: its bytes are collected until the
// next 0x5A, or dropped once more than 65,535 have piled up.
// Pure: the log lines belong to the callers (see FeedLogged).
class FrameParser {
 public:
  ParseStep Feed(std::uint8_t byte);
  // The bytes of the frame being collected; never more than kMaxFrameLength.
  std::size_t Collected() const { return frame_.size(); }

 private:
  bool startsFrame() const;

  bool inFrame_ = false;
  std::vector<std::uint8_t> frame_;
  std::size_t length_ = 0;
};

// Feeds one byte and writes the parser's log lines: DEBUG "Frame Start",
// DEBUG "frameLength" {length}, ERROR "check sum no equal" {Call}.
ParseStep FeedLogged(FrameParser& parser, std::uint8_t byte);

// Parses one received buffer with a fresh parser and calls `handler` with each
// good frame in order. Stops at the end of the buffer or at the first frame
// whose checksum fails; the rest of the buffer is ignored.
void HandlerData(std::span<const std::uint8_t> bytes,
                 const std::function<void(DataPack)>& handler);

using ByteChannel =
    boost::asio::experimental::channel<void(boost::system::error_code, std::uint8_t)>;

// Reads single bytes from `bytes` and awaits `handler` with each good frame, in
// order. A bad checksum is logged and parsing goes on. Returns when the channel
// is closed (or cancelled); a partial frame is then dropped.
boost::asio::awaitable<void> HandlerDataLoop(
    ByteChannel& bytes, std::function<boost::asio::awaitable<void>(DataPack)> handler);

// Lower-case hex digits, two per byte, no separators.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// Standard Base64 with padding.
std::string Base64(std::span<const std::uint8_t> bytes);

}  // namespace corvane::lib
