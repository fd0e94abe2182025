/*
 * Encodes request and reply frames and pulls request frames out of a byte stream. Each frame holds
 * the start byte, a 16-bit length with the low byte first, a header, the data, an 8-bit sum of all
 * earlier bytes and the end byte. FrameReader keeps unconsumed bytes in pending_ across Feed
 * calls, and scan takes frames off its front.
 */
#include "devsim/frame.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::devsim {
namespace {

std::uint8_t sumOf(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  // The sum wraps modulo 256.
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

// Starts a frame of `length` bytes: start byte and the length, low byte first.
Bytes frameHead(std::size_t length) {
  if (length > 0xFFFF) throw std::length_error("frame longer than its 16-bit length field");
  return Bytes{kFrameStart, static_cast<std::uint8_t>(length & 0xFF),
               static_cast<std::uint8_t>((length >> 8) & 0xFF)};
}

// Closes a frame: checksum over everything so far, then the end byte.
void frameTail(Bytes& frame) {
  frame.push_back(sumOf(frame));
  frame.push_back(kFrameEnd);
}

// The request frame of `length` bytes at the front of `frame` is whole and
// sound: checksum over bytes 0 .. length - 3 and the end byte in place.
bool sound(std::span<const std::uint8_t> frame) {
  const std::size_t length = frame.size();
  // Callers pass at least kRequestOverhead bytes, so length - 2 cannot underflow.
  return sumOf(frame.first(length - 2)) == frame[length - 2] && frame[length - 1] == kFrameEnd;
}

Request decodeRequest(std::span<const std::uint8_t> frame) {
  Request r;
  r.DeviceType1 = frame[3];
  r.DeviceType2 = frame[4];
  r.DeviceType3 = frame[5];
  r.DeviceId = frame[7];
  r.Command = frame[8];
  // Byte 6, the always-zero one, is skipped; data runs from byte 9 up to the checksum, so a frame
  // of length 11 carries none.
  r.Data.assign(frame.begin() + 9, frame.end() - 2);
  return r;
}

}  // namespace

Bytes EncodeRequest(const Request& request) {
  Bytes frame = frameHead(request.Data.size() + kRequestOverhead);
  frame.insert(frame.end(), {request.DeviceType1, request.DeviceType2, request.DeviceType3, 0x00,
                             request.DeviceId, request.Command});
  frame.insert(frame.end(), request.Data.begin(), request.Data.end());
  frameTail(frame);
  return frame;
}

Bytes EncodeReply(const Reply& reply) {
  Bytes frame = frameHead(reply.Data.size() + kReplyOverhead);
  frame.insert(frame.end(), {reply.DeviceType1, reply.DeviceType2, reply.DeviceType3,
                             reply.DeviceType4, reply.DeviceId, reply.Command, reply.Ret});
  frame.insert(frame.end(), reply.Data.begin(), reply.Data.end());
  frameTail(frame);
  return frame;
}

std::vector<Request> FrameReader::Feed(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::vector<Request> out;
  scan(false, out);
  return out;
}

std::vector<Request> FrameReader::Flush() {
  std::vector<Request> out;
  scan(true, out);
  pending_.clear();
  return out;
}

void FrameReader::scan(bool final, std::vector<Request>& out) {
  const std::span<const std::uint8_t> all(pending_);
  std::size_t pos = 0;
  while (true) {
    pos = static_cast<std::size_t>(std::find(all.begin() + pos, all.end(), kFrameStart) - all.begin());
    const std::size_t available = all.size() - pos;
    // With fewer than three bytes the length field cannot be read yet; unless final, they are kept
    // for the next Feed.
    if (available < 3) {
      if (final) pos = all.size();
      break;
    }
    const std::size_t length = all[pos + 1] | (static_cast<std::size_t>(all[pos + 2]) << 8);
    // E.g. 5A 03 00 gives length 3, below the 11-byte minimum, so it is treated as noise.
    if (length < kRequestOverhead || length > kMaxRequestLength) {
      ++pos;
      continue;
    }
    // A short candidate is waited for while streaming; on Flush it is given up and the search goes
    // on past its start byte.
    if (available < length) {
      if (!final) break;
      ++pos;
      continue;
    }
    const auto candidate = all.subspan(pos, length);
    if (sound(candidate)) {
      out.push_back(decodeRequest(candidate));
      pos += length;
    } else {
      ++pos;
    }
  }
  // Everything before pos is consumed or noise; bytes from pos on stay for later.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace corvane::devsim
