// The payload layouts of each device code: what a "read" reply holds and what
// each write carries. The tables live in code_<N>.cpp, one per family.
#pragma once

#include "devsim/layout.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::devsim {

// Code 2 exists in two firmware forms that differ in the "read" reply: the
// 60-value reply has a level meter choice at index 14, the 59-value reply has
// no index 14 and an on/off level meter in byte 12 instead.
enum class Code2Form { Long60, Short59 };

struct WriteLayout {
  std::uint8_t command = 0;
  std::span<const Slot> slots;
};

struct CodeLayout {
  std::uint8_t code = 0;
  std::size_t readLength = 0;
  std::span<const Slot> read;
  std::span<const WriteLayout> writes;

  // Slots of a write command; empty for a command the code does not take.
  std::span<const Slot> WriteSlots(std::uint8_t command) const;
};

// The device codes a simulated monitor can play.
inline constexpr std::uint8_t kDeviceCodes[] = {2, 6, 135, 138, 139};

// Layout of a device code; nullptr for a code nobody simulates.
const CodeLayout* FindCodeLayout(std::uint8_t code, Code2Form form = Code2Form::Long60);

// Family tables, one per source file.
const CodeLayout& Code2Layout(Code2Form form);
const CodeLayout& Code6Layout();
const CodeLayout& Code135Layout();
const CodeLayout& Code138Layout();
const CodeLayout& Code139Layout();

// Field names of the four UMDs' enable bits and colours, "UMD 1" first.
inline constexpr std::string_view kUmdEnable[4] = {"UMDEN[UMD 1]", "UMDEN[UMD 2]", "UMDEN[UMD 3]",
                                                   "UMDEN[UMD 4]"};
inline constexpr std::string_view kUmdColor[4] = {"UMDColor[UMD 1]", "UMDColor[UMD 2]",
                                                  "UMDColor[UMD 3]", "UMDColor[UMD 4]"};

// The UMD write shared by codes 2, 6 and 139: tally, the four UMDs' enable
// bits and colours, 16 text bytes and the flag that says which UMD the text
// belongs to (0..3; 15 for none).
inline constexpr Slot kUmdWrite[] = {
    Bits("Tally", 0, 4, 5), Bit(kUmdEnable[0], 0, 3), Bits(kUmdColor[0], 0, 0, 2),
    Run("UMDData", 1, 16),
    Bit(kUmdEnable[2], 17, 7), Bits(kUmdColor[2], 17, 4, 6), Bit(kUmdEnable[1], 17, 3), Bits(kUmdColor[1], 17, 0, 2),
    Bits("UMDFlag", 18, 4, 7), Bit(kUmdEnable[3], 18, 3), Bits(kUmdColor[3], 18, 0, 2),
};

}  // namespace corvane::devsim
