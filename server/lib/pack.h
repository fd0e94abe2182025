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

// The longest reply frame the parser takes. The longest reply of the device
// codes is the "read" reply of code 139 (143 data bytes, 155 bytes in all);
// codes 2, 6 and 135 answer with 59 or 60 data bytes and code 138 with 47.
// The bound leaves room for firmware that appends values (their readers ignore
// them) while a noise byte that reads as a false length of many kilobytes can
// hold back nothing.
inline constexpr std::size_t kMaxReplyLength = 1024;

// Reads the fields of a reply frame whose length and checksum are known good
// (at least 12 bytes).
DataPack ReplyFields(std::span<const std::uint8_t> frame);

// What the parser reports, in stream order. Offsets count the bytes fed to
// the parser since it was made.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A 0x5A whose length field has arrived. A length below 12 or above
  // kMaxReplyLength gives the candidate up at once.
  virtual void Candidate(std::uint64_t start, std::uint16_t length) {}
  // A candidate failed its checksum. Reported only for a candidate that lies
  // inside no other candidate still open: a 0x5A in the data of a good frame
  // that happens to read as a short frame is no error of the line.
  virtual void BadChecksum(std::uint64_t start, std::uint16_t length) {}
  // A good frame (length and checksum checked), reported as soon as its last
  // byte has been fed. Valid during the call only.
  virtual void Frame(std::span<const std::uint8_t> frame, std::uint64_t start) = 0;
};

// Finds reply frames in a byte stream, over buffers of any split. Every 0x5A
// is a candidate frame start; its length field gives its end. A candidate
// whose length is below 12 or above kMaxReplyLength, or whose checksum fails
// once its last byte has come, is given up, and the scan goes on at the next
// 0x5A after its start over the bytes already received. A good frame is handed
// on as soon as its last byte has come, also while an earlier candidate still
// waits for bytes: that candidate, and every other one overlapping the frame,
// is dropped, and the scan goes on after the frame. So a 0x5A inside a frame
// that completes (a setting of 90, a checksum of 0x5A, a length of 90) is an
// ordinary byte, and noise costs only its own bytes unless it happens to form
// a frame with a good checksum. When two candidates end on the same byte, the
// one that starts first wins.
// Pure and synchronous: the log lines belong to the callers.
class FrameParser {
 public:
  void Feed(std::span<const std::uint8_t> bytes, FrameSink& sink);
  // The bytes held for candidates that may still complete; always below
  // kMaxReplyLength.
  std::size_t Collected() const { return held_.size(); }
  // The bytes fed so far.
  std::uint64_t Fed() const { return fed_; }

 private:
  struct Open {
    std::uint64_t start;
    std::uint32_t length;
  };
  void scan(const std::uint8_t* window, std::uint64_t base, FrameSink& sink);

  std::vector<std::uint8_t> held_;  // stream bytes from heldFrom_ to fed_
  std::uint64_t heldFrom_ = 0;
  std::uint64_t fed_ = 0;
  std::uint64_t from_ = 0;      // no frame starts before this (the end of the last frame)
  std::uint64_t examined_ = 0;  // every 0x5A before this is a candidate already seen
  std::vector<Open> open_;      // candidates with a fitting length not yet judged, by start
};

// Writes the parser's log lines for what it reports and hands good frames on:
// DEBUG "Frame Start" and DEBUG "frameLength" {length} for each candidate,
// ERROR "check sum no equal" {Call} for each bad checksum.
class LoggedSink : public FrameSink {
 public:
  // `onFrame` must outlive the sink.
  explicit LoggedSink(const std::function<void(DataPack)>& onFrame);
  void Candidate(std::uint64_t start, std::uint16_t length) override;
  void BadChecksum(std::uint64_t start, std::uint16_t length) override;
  void Frame(std::span<const std::uint8_t> frame, std::uint64_t start) override;

 private:
  const std::function<void(DataPack)>& onFrame_;
  bool debug_;
};

// Parses one received buffer with a fresh parser and calls `handler` with each
// good frame in order. A bad frame does not hide the good frames after it;
// a candidate still open at the end of the buffer is dropped (a frame split
// over two datagrams is never assembled).
void HandlerData(std::span<const std::uint8_t> bytes,
                 const std::function<void(DataPack)>& handler);

using ByteChannel =
    boost::asio::experimental::channel<void(boost::system::error_code, std::uint8_t)>;

// Reads single bytes from `bytes` and awaits `handler` with each good frame, in
// order, as soon as its last byte has come. Returns when the channel is closed
// (or cancelled); a partial frame is then dropped.
boost::asio::awaitable<void> HandlerDataLoop(
    ByteChannel& bytes, std::function<boost::asio::awaitable<void>(DataPack)> handler);

// Lower-case hex digits, two per byte, no separators.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// Standard Base64 with padding.
std::string Base64(std::span<const std::uint8_t> bytes);

}  // namespace corvane::lib
