// The layout walkers, and the layout tables checked for the slips a table
// invites: slots that overlap, fall off the payload, or name a field twice.
#include "devsim/codes.h"
#include "devsim/layout.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvane::devsim {
namespace {

using test::Hex;
using test::ToHex;

// ---- composing and decoding ---------------------------------------------------

constexpr Slot kSample[] = {
    Bits("Mode", 0, 5, 7), Bit("Flag", 0, 4), Bits("Source", 0, 0, 3),
    Byte("Level", 1),
    WordHighFirst("Offset", 2),
    WordLowFirst("Marker", 4),
    Run("Name", 6, 4),
};

// Mode 5 lands in bits 5..7 (0xA0), Flag in bit 4 (0x10) and Source 7 in bits 0..3, giving B7.
// Offset 300 = 0x012C is written 01 2C and Marker 2C 01. Name AB is zero-padded to four bytes, and
// the eleventh byte, past every slot, stays 00.
TEST(DevsimCompose, PlacesEveryKindOfSlot) {
  Record r;
  r.numbers = {{"Mode", 5}, {"Flag", 1}, {"Source", 7}, {"Level", 200}, {"Offset", 300}, {"Marker", 300}};
  r.runs = {{"Name", Bytes{'A', 'B'}}};
  EXPECT_EQ(ToHex(Compose(kSample, 11, r)), "B7 C8 01 2C 2C 01 41 42 00 00 00");
}

TEST(DevsimCompose, KeepsOnlyTheBitsThatFit) {
  Record r;
  r.numbers = {{"Source", 0x1F}, {"Flag", 2}};
  r.runs = {{"Name", Bytes{'T', 'O', 'O', 'L', 'O', 'N', 'G'}}};
  // Source 0x1F keeps only its low four bits (0F), and Flag 2 has bit 0 clear, so bit 4 stays
  // clear. The seven-letter name is cut to its four bytes, and fields absent from the record come
  // out as zero.
  EXPECT_EQ(ToHex(Compose(kSample, 10, r)), "0F 00 00 00 00 00 54 4F 4F 4C");
}

struct DecodeCase {
  const char* name;
  const char* data;
  Record expected;
};

class DevsimDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DevsimDecoding, TakesWhatThePayloadHolds) {
  EXPECT_EQ(Decode(kSample, Hex(GetParam().data)), GetParam().expected);
}

// A payload too short for a slot leaves that field out, as Offset, Marker and Name are in
// HalfAWordIsLeftOut. A run with at least one byte present is zero-padded to its length, and an
// empty payload gives an empty record.
INSTANTIATE_TEST_SUITE_P(
    Layout, DevsimDecoding,
    ::testing::Values(
        DecodeCase{"Whole",
                   "B7 C8 01 2C 2C 01 41 42 43 44",
                   {{{"Mode", 5}, {"Flag", 1}, {"Source", 7}, {"Level", 200}, {"Offset", 300}, {"Marker", 300}},
                    {{"Name", Bytes{'A', 'B', 'C', 'D'}}}}},
        DecodeCase{"ShortRunIsPadded",
                   "00 00 00 00 00 00 41",
                   {{{"Mode", 0}, {"Flag", 0}, {"Source", 0}, {"Level", 0}, {"Offset", 0}, {"Marker", 0}},
                    {{"Name", Bytes{'A', 0, 0, 0}}}}},
        DecodeCase{"LongRunIsCut",
                   "00 00 00 00 00 00 41 42 43 44 45 46",
                   {{{"Mode", 0}, {"Flag", 0}, {"Source", 0}, {"Level", 0}, {"Offset", 0}, {"Marker", 0}},
                    {{"Name", Bytes{'A', 'B', 'C', 'D'}}}}},
        DecodeCase{"HalfAWordIsLeftOut", "00 09 01", {{{"Mode", 0}, {"Flag", 0}, {"Source", 0}, {"Level", 9}}, {}}},
        DecodeCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the tables ---------------------------------------------------------------

struct TableCase {
  std::string name;
  const CodeLayout* layout;
};

// Builds one case per device code in its Long60 form, plus code 2 in its Short59 form, so both
// forms of code 2 are checked.
std::vector<TableCase> allTables() {
  std::vector<TableCase> out;
  for (const std::uint8_t code : kDeviceCodes) {
    out.push_back({"Code" + std::to_string(code), FindCodeLayout(code, Code2Form::Long60)});
  }
  out.push_back({"Code2Of59Values", FindCodeLayout(2, Code2Form::Short59)});
  return out;
}

// Every bit of a payload belongs to at most one slot, and every field has one
// place.
void expectDisjoint(std::span<const Slot> slots, std::size_t length, const std::string& what) {
  // Records, for each payload byte, the bits already claimed. A Bits slot claims its mask and any
  // other slot claims whole bytes as 0xFF, so a whole-byte slot and a bit slot on the same byte
  // collide in either order.
  std::vector<unsigned> used(length, 0);
  std::set<std::string_view> fields;
  for (const Slot& s : slots) {
    EXPECT_TRUE(fields.insert(s.field).second) << what << ": " << s.field << " twice";
    // ASSERT returns from the function here, which keeps the code below from indexing used past
    // length.
    ASSERT_LE(s.index + s.Size(), length) << what << ": " << s.field << " beyond the payload";
    if (s.kind == SlotKind::Bits) {
      EXPECT_LE(s.lo, s.hi) << what << ": " << s.field;
      EXPECT_LE(s.hi, 7u) << what << ": " << s.field;
      EXPECT_EQ(used[s.index] & s.Mask(), 0u) << what << ": " << s.field << " overlaps at " << s.index;
      used[s.index] |= s.Mask();
    } else {
      for (std::size_t i = s.index; i < s.index + s.Size(); ++i) {
        EXPECT_EQ(used[i], 0u) << what << ": " << s.field << " overlaps at " << i;
        used[i] = 0xFF;
      }
    }
  }
}

// Write layouts carry no declared length, so the furthest slot end is used. The inside check is
// then met by construction, and only overlaps and duplicate names are really tested.
std::size_t lengthOf(std::span<const Slot> slots) {
  std::size_t length = 0;
  for (const Slot& s : slots) length = std::max(length, s.index + s.Size());
  return length;
}

class DevsimLayoutTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(DevsimLayoutTable, ReadSlotsAreDisjointAndInside) {
  const CodeLayout& layout = *GetParam().layout;
  expectDisjoint(layout.read, layout.readLength, "read");
}

TEST_P(DevsimLayoutTable, WriteSlotsAreDisjoint) {
  for (const WriteLayout& w : GetParam().layout->writes) {
    expectDisjoint(w.slots, lengthOf(w.slots), "command " + std::to_string(w.command));
  }
}

// Fills every read field with a pseudo-random value, composes, decodes and expects the same record
// back. A slot that overwrites another slot's bytes changes a value and fails the test.
TEST_P(DevsimLayoutTable, ReadReplyGivesBackEveryField) {
  const CodeLayout& layout = *GetParam().layout;
  Record r;
  unsigned seed = 1;
  for (const Slot& s : layout.read) {
    // A linear congruential step from a fixed seed, so every run of the test uses the same values.
    seed = seed * 1103515245u + 12345u;
    if (s.kind == SlotKind::Run) {
      // Each run gets its full length, s.hi bytes, so Compose's padding and cutting leave it
      // unchanged.
      Bytes run(s.hi);
      for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(seed >> (i % 24));
      r.runs[std::string(s.field)] = run;
    } else {
      // Bits values are masked to the slot's width, hi - lo + 1, so Compose keeps them whole.
      const unsigned width = s.kind == SlotKind::Bits ? s.hi - s.lo + 1 : 16;
      r.numbers[std::string(s.field)] = (seed >> 7) & ((1u << width) - 1u);
    }
  }
  EXPECT_EQ(Decode(layout.read, Compose(layout.read, layout.readLength, r)), r);
}

INSTANTIATE_TEST_SUITE_P(Layout, DevsimLayoutTable, ::testing::ValuesIn(allTables()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::devsim
