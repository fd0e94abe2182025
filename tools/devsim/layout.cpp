/*
 * Walks slot tables in both directions: Compose packs a Record's fields into a zeroed payload, and
 * Decode reads a payload back into a Record. Each slot's kind chooses between a bit field, a
 * two-byte word and a byte run. Fields are looked up by name, and missing ones read as zero.
 */
#include "devsim/layout.h"

#include <algorithm>

namespace corvane::devsim {

std::size_t Slot::Size() const {
  switch (kind) {
    case SlotKind::Bits:
      return 1;
    case SlotKind::WordHighFirst:
    case SlotKind::WordLowFirst:
      return 2;
    case SlotKind::Run:
      return hi;
  }
  return 0;
}

// E.g. lo 4, hi 5 gives 0b11 shifted to 0x30; lo 0, hi 7 gives 0xFF.
unsigned Slot::Mask() const { return ((1u << (hi - lo + 1)) - 1u) << lo; }

void Record::Merge(const Record& other) {
  for (const auto& [field, value] : other.numbers) numbers[field] = value;
  for (const auto& [field, value] : other.runs) runs[field] = value;
}

unsigned Record::Number(std::string_view field) const {
  const auto it = numbers.find(field);
  return it == numbers.end() ? 0 : it->second;
}

Bytes Record::RunOf(std::string_view field) const {
  const auto it = runs.find(field);
  return it == runs.end() ? Bytes{} : it->second;
}

Bytes Compose(std::span<const Slot> layout, std::size_t length, const Record& record) {
  Bytes out(length, 0);
  for (const Slot& slot : layout) {
    // A slot that would reach past the payload is skipped rather than written.
    if (slot.index + slot.Size() > length) continue;
    std::uint8_t* at = out.data() + slot.index;
    switch (slot.kind) {
      case SlotKind::Bits:
        // Bits are ORed in so that several slots can share a byte; e.g. Tally 5 in bits 4..5 gives
        // (5 << 4) & 0x30 = 0x10, keeping only its low two bits.
        at[0] = static_cast<std::uint8_t>(at[0] | ((record.Number(slot.field) << slot.lo) & slot.Mask()));
        break;
      case SlotKind::WordHighFirst: {
        const unsigned v = record.Number(slot.field);
        at[0] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        at[1] = static_cast<std::uint8_t>(v & 0xFF);
        break;
      }
      case SlotKind::WordLowFirst: {
        const unsigned v = record.Number(slot.field);
        at[0] = static_cast<std::uint8_t>(v & 0xFF);
        at[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        break;
      }
      case SlotKind::Run: {
        const Bytes run = record.RunOf(slot.field);
        // A shorter run leaves the rest of its bytes zero; a longer one is cut to the slot's
        // count.
        std::copy_n(run.begin(), std::min<std::size_t>(run.size(), slot.hi), at);
        break;
      }
    }
  }
  return out;
}

Record Decode(std::span<const Slot> layout, std::span<const std::uint8_t> data) {
  Record out;
  for (const Slot& slot : layout) {
    if (slot.kind == SlotKind::Run) {
      // A run is kept if its first byte arrived; e.g. a 16-byte run at index 1 with 5 data bytes
      // takes 4 of them and pads 12 zeros.
      if (slot.index >= data.size()) continue;
      const auto part = data.subspan(slot.index, std::min<std::size_t>(slot.hi, data.size() - slot.index));
      Bytes run(part.begin(), part.end());
      run.resize(slot.hi, 0);
      out.runs[std::string(slot.field)] = std::move(run);
      continue;
    }
    if (slot.index + slot.Size() > data.size()) continue;
    const std::uint8_t* at = data.data() + slot.index;
    unsigned value = 0;
    switch (slot.kind) {
      case SlotKind::Bits:
        value = (at[0] & slot.Mask()) >> slot.lo;
        break;
      case SlotKind::WordHighFirst:
        value = (static_cast<unsigned>(at[0]) << 8) | at[1];
        break;
      case SlotKind::WordLowFirst:
        value = at[0] | (static_cast<unsigned>(at[1]) << 8);
        break;
      case SlotKind::Run:
        break;
    }
    out.numbers[std::string(slot.field)] = value;
  }
  return out;
}

}  // namespace corvane::devsim
