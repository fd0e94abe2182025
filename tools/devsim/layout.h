// Byte layouts of the monitor's payloads, written as data: each layout is a
// list of slots (field, index, bit range), walked by one composer and one
// decoder, so that a layout reads as a table, one row per field.
#pragma once

#include "devsim/frame.h"

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace corvane::devsim {

enum class SlotKind {
  Bits,           // bits lo .. hi of one byte
  WordHighFirst,  // a 16-bit number in two bytes, high byte first
  WordLowFirst,   // a 16-bit number in two bytes, low byte first
  Run,            // `hi` bytes in a row (texts, addresses): one value per byte
};

struct Slot {
  std::string_view field;
  std::size_t index = 0;
  SlotKind kind = SlotKind::Bits;
  unsigned lo = 0;  // Bits: lowest bit
  unsigned hi = 7;  // Bits: highest bit; Run: the number of bytes

  // Bytes of the payload the slot covers.
  std::size_t Size() const;
  // The mask of the slot's bits within its byte (Bits only).
  unsigned Mask() const;
};

// Slots as the rows say them: bits lo to hi, one bit, a whole byte, ...
constexpr Slot Bits(std::string_view field, std::size_t index, unsigned lo, unsigned hi) {
  return Slot{field, index, SlotKind::Bits, lo, hi};
}
constexpr Slot Bit(std::string_view field, std::size_t index, unsigned bit) {
  return Slot{field, index, SlotKind::Bits, bit, bit};
}
constexpr Slot Byte(std::string_view field, std::size_t index) {
  return Slot{field, index, SlotKind::Bits, 0, 7};
}
constexpr Slot WordHighFirst(std::string_view field, std::size_t index) {
  return Slot{field, index, SlotKind::WordHighFirst, 0, 0};
}
constexpr Slot WordLowFirst(std::string_view field, std::size_t index) {
  return Slot{field, index, SlotKind::WordLowFirst, 0, 0};
}
constexpr Slot Run(std::string_view field, std::size_t index, unsigned count) {
  return Slot{field, index, SlotKind::Run, 0, count};
}

// Named settings: numbers for bit fields and words, byte runs for texts and
// addresses. A field that is absent reads as 0 (or as zero bytes).
struct Record {
  std::map<std::string, unsigned, std::less<>> numbers;
  std::map<std::string, Bytes, std::less<>> runs;

  // Copies every field of `other` over this record.
  void Merge(const Record& other);
  unsigned Number(std::string_view field) const;
  Bytes RunOf(std::string_view field) const;

  bool operator==(const Record&) const = default;
};

// The payload of `length` bytes that holds the record's fields at the
// layout's places; bytes no slot covers are 0. Values wider than their slot
// keep only the bits that fit.
Bytes Compose(std::span<const Slot> layout, std::size_t length, const Record& record);

// The fields of a received payload. A slot whose bytes lie beyond the end of
// `data` is left out, except a run that has begun: its missing bytes are 0
// (a shorter text is padded) and bytes past its length are not taken.
Record Decode(std::span<const Slot> layout, std::span<const std::uint8_t> data);

}  // namespace corvane::devsim
