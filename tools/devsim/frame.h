// The device's side of the command frame: it reads request frames and writes
// reply frames. Written independently of the server's frame code on purpose, so
// that the two readings of the protocol check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::devsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFrameStart = 0x5A;
inline constexpr std::uint8_t kFrameEnd = 0xDD;

// Command codes the simulated monitor knows.
namespace cmd {
inline constexpr std::uint8_t kSource = 0x00;
inline constexpr std::uint8_t kPicture = 0x01;
inline constexpr std::uint8_t kMarker = 0x02;
inline constexpr std::uint8_t kAudio = 0x03;
inline constexpr std::uint8_t kFuncs = 0x04;
inline constexpr std::uint8_t kUmd = 0x05;
inline constexpr std::uint8_t kDisplay = 0x08;
inline constexpr std::uint8_t kFrame = 0x09;
inline constexpr std::uint8_t kPort = 0x0A;
inline constexpr std::uint8_t kGpi = 0x0B;
inline constexpr std::uint8_t kSystem = 0x0C;
inline constexpr std::uint8_t kFpgaId = 0xF0;
inline constexpr std::uint8_t kWriteMac = 0xF1;
inline constexpr std::uint8_t kReadMac = 0xF2;
inline constexpr std::uint8_t kRead = 0xFE;
inline constexpr std::uint8_t kSearch = 0xFF;
}  // namespace cmd

// A request as the device receives it. Byte 6 of the frame is always 0 and is
// not kept.
struct Request {
  std::uint8_t DeviceType1 = 0;  // 0x00 on the serial line, 0x20 on the LAN
  std::uint8_t DeviceType2 = 0;  // screen number, 1 << (n - 1)
  std::uint8_t DeviceType3 = 0;  // device code on the serial line, 0xFF on the LAN
  std::uint8_t DeviceId = 0;     // device address
  std::uint8_t Command = 0;
  Bytes Data;

  bool operator==(const Request&) const = default;
};

// A reply as the device sends it; one byte longer than a request with the
// same data because of `Ret`.
struct Reply {
  std::uint8_t DeviceType1 = 0;
  std::uint8_t DeviceType2 = 0;  // screen number
  std::uint8_t DeviceType3 = 0;  // device code
  std::uint8_t DeviceType4 = 0;
  std::uint8_t DeviceId = 0;
  std::uint8_t Command = 0;
  std::uint8_t Ret = 0;
  Bytes Data;

  bool operator==(const Reply&) const = default;
};

// Frame lengths count the whole frame, start and end byte included.
inline constexpr std::size_t kRequestOverhead = 11;
inline constexpr std::size_t kReplyOverhead = 12;
// Longest request the reader accepts. The longest write any panel builds is
// a few dozen bytes; a length field beyond this is noise, not a frame.
inline constexpr std::size_t kMaxRequestLength = 512;

Bytes EncodeRequest(const Request& request);
Bytes EncodeReply(const Reply& reply);

// Finds request frames in a byte stream and gives the same frames whatever
// the split of the stream into chunks. A candidate frame starts at a 0x5A and
// counts only if its length field is plausible, its checksum matches and its
// last byte is 0xDD; a candidate that fails is dropped one byte at a time, so
// the search resumes at the next 0x5A after its start. A 0x5A inside a good
// frame (in its length, data or checksum) therefore does not break it, and
// noise or the rest of a cut frame ahead of a good frame costs only the noise.
class FrameReader {
 public:
  // Takes the next bytes and returns the frames they complete, in order.
  std::vector<Request> Feed(std::span<const std::uint8_t> bytes);

  // The stream has paused or ended: no byte still to come can complete what
  // is pending. Returns the good frames found in the pending bytes and drops
  // the rest.
  std::vector<Request> Flush();

  bool Pending() const { return !pending_.empty(); }

 private:
  // Takes whole frames off the front of `pending_`. When `final` is set a
  // candidate that is still short is dropped instead of waited for.
  void scan(bool final, std::vector<Request>& out);

  Bytes pending_;
};

}  // namespace corvane::devsim
