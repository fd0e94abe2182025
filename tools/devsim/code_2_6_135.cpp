// Device codes 2, 6 and 135 share one skeleton of the "read" reply; each row
// below is one index of it.
#include "devsim/codes.h"

#include <vector>

namespace corvane::devsim {
namespace {

// Short aliases for the shared UMD enable and colour names, so every table below spells the four
// UMD values the same way.
constexpr auto kUmd1En = kUmdEnable[0], kUmd2En = kUmdEnable[1], kUmd3En = kUmdEnable[2],
               kUmd4En = kUmdEnable[3];
constexpr auto kUmd1Color = kUmdColor[0], kUmd2Color = kUmdColor[1], kUmd3Color = kUmdColor[2],
               kUmd4Color = kUmdColor[3];

// ---- code 2, the 60-value reply --------------------------------------------

constexpr Slot kCode2Read[] = {
    Byte("Brightness", 0), Byte("Contrast", 1), Byte("Saturation", 2), Byte("Tint", 3),
    Byte("Sharpness", 4), Byte("BackLight", 5), Byte("ColorTemp", 6),
    Bits("MVMode", 7, 4, 5), Bits("Source", 7, 0, 3),
    Bit("CenterMarker", 8, 3), Bits("MarkerColor", 8, 0, 2),
    Bits("AspectMarker", 9, 4, 7), Bits("SafetyMarker", 9, 0, 2),
    Bits("AspectMat", 10, 4, 7), Bits("Thickness", 10, 0, 3),
    Byte("Volume", 11),
    Bit("AudioVector", 12, 5), Bits("AudioVectorCH", 12, 0, 3),
    Bits("AudioRightOut", 13, 4, 7), Bits("AudioLeftOut", 13, 0, 3),
    Bits("LevelMeterNew", 14, 0, 2),
    Bit("Freeze", 15, 7), Bits("Scan", 15, 4, 5), Bits("Aspect", 15, 0, 3),
    Bit("Vector", 16, 7), Bits("ColorBar", 16, 5, 6), Bits("CheckField", 16, 2, 4),
    Bits("FalseColor", 17, 4, 6), Bits("Timecode", 17, 2, 3), Bits("HVDelay", 17, 0, 1),
    Bits("Waveform", 18, 5, 7), Bits("Histogram", 18, 3, 4), Bit("Peaking", 18, 2), Bit("Exposure", 18, 0),
    Bit("Overscan", 19, 5),
    Bits("Tally", 20, 4, 5), Bit(kUmd1En, 20, 3), Bits(kUmd1Color, 20, 0, 2),
    Run("sigForBuff", 21, 18),
    Run("deviceName", 39, 16),
    Bit(kUmd3En, 55, 7), Bits(kUmd3Color, 55, 4, 6), Bit(kUmd2En, 55, 3), Bits(kUmd2Color, 55, 0, 2),
    Bit(kUmd4En, 56, 3), Bits(kUmd4Color, 56, 0, 2),
    Bits("MV1Source", 57, 0, 2), Bits("MV2Source", 57, 4, 6),
    Bits("MV3Source", 58, 0, 2), Bits("MV4Source", 58, 4, 6),
    // index 59 is the 60th value and carries nothing
};

// Shared by codes 2, 6 and 135: write indices 0 to 6 are read indices 0 to 6 in each of their
// replies.
constexpr Slot kPictureWrite[] = {
    Byte("Brightness", 0), Byte("Contrast", 1), Byte("Saturation", 2), Byte("Tint", 3),
    Byte("Sharpness", 4), Byte("BackLight", 5), Byte("ColorTemp", 6),
};

// Shared by all three codes: write indices 0 to 2 are read indices 8 to 10.
constexpr Slot kMarkerWrite[] = {
    Bit("CenterMarker", 0, 3), Bits("MarkerColor", 0, 0, 2),
    Bits("AspectMarker", 1, 4, 7), Bits("SafetyMarker", 1, 0, 2),
    Bits("AspectMat", 2, 4, 7), Bits("Thickness", 2, 0, 3),
};

// Write 0 is read 7, and writes 1 and 2 are read 57 and 58. The MV sources here are three bits
// wide, bits 0 to 2 and 4 to 6.
constexpr Slot kCode2Source[] = {
    Bits("MVMode", 0, 4, 5), Bits("Source", 0, 0, 3),
    Bits("MV1Source", 1, 0, 2), Bits("MV2Source", 1, 4, 6),
    Bits("MV3Source", 2, 0, 2), Bits("MV4Source", 2, 4, 6),
};

// Read indices 15 to 19 become write indices 0 to 4.
constexpr Slot kCode2Funcs[] = {
    Bit("Freeze", 0, 7), Bits("Scan", 0, 4, 5), Bits("Aspect", 0, 0, 3),
    Bit("Vector", 1, 7), Bits("ColorBar", 1, 5, 6), Bits("CheckField", 1, 2, 4),
    Bits("FalseColor", 2, 4, 6), Bits("Timecode", 2, 2, 3), Bits("HVDelay", 2, 0, 1),
    Bits("Waveform", 3, 5, 7), Bits("Histogram", 3, 3, 4), Bit("Peaking", 3, 2), Bit("Exposure", 3, 0),
    Bit("Overscan", 4, 5),
};

// With the 60-value reply the level meter is a choice in a fourth value.
constexpr Slot kCode2AudioLong[] = {
    Byte("Volume", 0),
    Bit("AudioVector", 1, 5), Bits("AudioVectorCH", 1, 0, 3),
    Bits("AudioRightOut", 2, 4, 7), Bits("AudioLeftOut", 2, 0, 3),
    Bits("LevelMeterNew", 3, 0, 2),
};

// With the 59-value reply it is on/off, in bit 4 of the second value.
constexpr Slot kCode2AudioShort[] = {
    Byte("Volume", 0),
    Bit("AudioVector", 1, 5), Bit("LevelMeter", 1, 4), Bits("AudioVectorCH", 1, 0, 3),
    Bits("AudioRightOut", 2, 4, 7), Bits("AudioLeftOut", 2, 0, 3),
};

// The long and short write sets differ only in the audio layout, matching where each reply keeps
// the level meter.
const WriteLayout kCode2LongWrites[] = {
    {cmd::kSource, kCode2Source}, {cmd::kPicture, kPictureWrite}, {cmd::kMarker, kMarkerWrite},
    {cmd::kFuncs, kCode2Funcs},   {cmd::kAudio, kCode2AudioLong}, {cmd::kUmd, kUmdWrite},
};

const WriteLayout kCode2ShortWrites[] = {
    {cmd::kSource, kCode2Source}, {cmd::kPicture, kPictureWrite}, {cmd::kMarker, kMarkerWrite},
    {cmd::kFuncs, kCode2Funcs},   {cmd::kAudio, kCode2AudioShort}, {cmd::kUmd, kUmdWrite},
};

// The 59-value reply of code 2: no index 14, everything after it one index
// lower, and an on/off level meter in bit 4 of byte 12.
std::vector<Slot> shortCode2Read() {
  // Derives the short table from the long one, so an edit to kCode2Read carries over to both
  // forms.
  std::vector<Slot> out;
  // slot is a copy, so lowering its index leaves kCode2Read untouched.
  for (Slot slot : kCode2Read) {
    // In kCode2Read only LevelMeterNew sits at index 14, so this drops just that value.
    if (slot.index == 14) continue;
    // Every later index moves down by one: Freeze goes from 15 to 14, deviceName from 39 to 38 and
    // MV4Source from 58 to 57. That leaves index 58 of the 59 values empty, like index 59 in the
    // long form.
    if (slot.index > 14) --slot.index;
    out.push_back(slot);
  }
  // Bit 4 of byte 12 is free in kCode2Read, where AudioVector takes bit 5 and AudioVectorCH bits 0
  // to 3. The slot is appended at the end, so the vector is not ordered by index.
  out.push_back(Bit("LevelMeter", 12, 4));
  return out;
}

// ---- code 6 ----------------------------------------------------------------

constexpr Slot kCode6Read[] = {
    Byte("Brightness", 0), Byte("Contrast", 1), Byte("Saturation", 2), Byte("Tint", 3),
    Byte("Sharpness", 4), Byte("BackLight", 5), Byte("ColorTemp", 6),
    Bits("MVMode", 7, 5, 7), Bit("VerticalScreen", 7, 4), Bits("Source", 7, 0, 3),
    Bit("CenterMarker", 8, 3), Bits("MarkerColor", 8, 0, 2),
    Bits("AspectMarker", 9, 4, 7), Bits("SafetyMarker", 9, 0, 2),
    Bits("AspectMat", 10, 4, 7), Bits("Thickness", 10, 0, 3),
    Byte("Volume", 11),
    Bit("LevelMeter", 12, 4), Bits("AudioSource", 12, 0, 3),
    // 13, 14: nothing
    Bit("Freeze", 15, 7), Bits("Aspect", 15, 0, 3),
    // 16: nothing
    Bits("FalseColor", 17, 4, 6),
    Bits("Histogram", 18, 3, 4), Bit("Peaking", 18, 2), Bit("Exposure", 18, 0),
    Bit("Overscan", 19, 5),
    Bits("Tally", 20, 4, 5), Bit(kUmd1En, 20, 3), Bits(kUmd1Color, 20, 0, 2),
    Run("sigForBuff", 21, 18),
    Run("deviceName", 39, 16),
    Bit(kUmd3En, 55, 7), Bits(kUmd3Color, 55, 4, 6), Bit(kUmd2En, 55, 3), Bits(kUmd2Color, 55, 0, 2),
    Bit(kUmd4En, 56, 3), Bits(kUmd4Color, 56, 0, 2),
    Bits("MV1Source", 57, 0, 2), Bits("MV2Source", 57, 4, 6),
    Bits("MV3Source", 58, 0, 2), Bits("MV4Source", 58, 4, 6),
};

// Unlike code 2, MVMode takes bits 5 to 7 and bit 4 carries VerticalScreen. Write 0 is read 7, and
// writes 1 and 2 are read 57 and 58.
constexpr Slot kCode6Source[] = {
    Bits("MVMode", 0, 5, 7), Bit("VerticalScreen", 0, 4), Bits("Source", 0, 0, 3),
    Bits("MV1Source", 1, 0, 2), Bits("MV2Source", 1, 4, 6),
    Bits("MV3Source", 2, 0, 2), Bits("MV4Source", 2, 4, 6),
};

// The second value is reserved and always 0.
constexpr Slot kCode6Funcs[] = {
    Bit("Freeze", 0, 7), Bits("Aspect", 0, 0, 3),
    Bits("FalseColor", 2, 4, 6),
    Bits("Histogram", 3, 3, 4), Bit("Peaking", 3, 2), Bit("Exposure", 3, 0),
    Bit("Overscan", 4, 5),
};

// The third value is reserved and always 0.
constexpr Slot kCode6Audio[] = {
    Byte("Volume", 0),
    Bit("LevelMeter", 1, 4), Bits("AudioSource", 1, 0, 3),
};

// The same six commands as code 2, but with code 6's own source, funcs and audio layouts.
const WriteLayout kCode6Writes[] = {
    {cmd::kSource, kCode6Source}, {cmd::kPicture, kPictureWrite}, {cmd::kMarker, kMarkerWrite},
    {cmd::kFuncs, kCode6Funcs},   {cmd::kAudio, kCode6Audio},     {cmd::kUmd, kUmdWrite},
};

// ---- code 135 --------------------------------------------------------------

// The reply keeps the family's 59-value length; 55 to 58 carry nothing.
constexpr Slot kCode135Read[] = {
    Byte("Brightness", 0), Byte("Contrast", 1), Byte("Saturation", 2), Byte("Tint", 3),
    Byte("Sharpness", 4), Byte("BackLight", 5), Byte("ColorTemp", 6),
    Bits("Source", 7, 0, 3),
    Bit("CenterMarker", 8, 3), Bits("MarkerColor", 8, 0, 2),
    Bits("AspectMarker", 9, 4, 7), Bits("SafetyMarker", 9, 0, 2),
    Bits("AspectMat", 10, 4, 7), Bits("Thickness", 10, 0, 3),
    Byte("Volume", 11),
    Bit("LevelMeter", 12, 4),
    Bits("AudioLeftOut", 13, 0, 3),
    // 14: nothing
    Bit("Freeze", 15, 7), Bits("Scan", 15, 4, 5), Bits("Aspect", 15, 0, 3),
    Bit("Vector", 16, 7), Bits("ColorBar", 16, 5, 6), Bits("CheckField", 16, 2, 4),
    Bits("FalseColor", 17, 4, 6), Bits("Timecode", 17, 2, 3), Bits("HVDelay", 17, 0, 1),
    Bits("Waveform", 18, 5, 7), Bits("Histogram", 18, 3, 4), Bit("Peaking", 18, 2), Bit("Exposure", 18, 0),
    Bit("Overscan", 19, 5), Bits("FullMode", 19, 0, 2),
    Bits("Tally", 20, 4, 5),
    Run("sigForBuff", 21, 18),
    Run("deviceName", 39, 16),
};

// Code 135 writes only the source, and its reply carries no MV mode or MV sources.
constexpr Slot kCode135Source[] = {
    Bits("Source", 0, 0, 3),
};

// Matches code 2's funcs plus FullMode in bits 0 to 2 of write 4, which is read 19.
constexpr Slot kCode135Funcs[] = {
    Bit("Freeze", 0, 7), Bits("Scan", 0, 4, 5), Bits("Aspect", 0, 0, 3),
    Bit("Vector", 1, 7), Bits("ColorBar", 1, 5, 6), Bits("CheckField", 1, 2, 4),
    Bits("FalseColor", 2, 4, 6), Bits("Timecode", 2, 2, 3), Bits("HVDelay", 2, 0, 1),
    Bits("Waveform", 3, 5, 7), Bits("Histogram", 3, 3, 4), Bit("Peaking", 3, 2), Bit("Exposure", 3, 0),
    Bit("Overscan", 4, 5), Bits("FullMode", 4, 0, 2),
};

// Write index 2 is read 13. Index 1 carries only the on/off level meter in bit 4.
constexpr Slot kCode135Audio[] = {
    Byte("Volume", 0),
    Bit("LevelMeter", 1, 4),
    Bits("AudioLeftOut", 2, 0, 3),
};

// Code 135 has tally only, no UMD texts.
constexpr Slot kCode135Umd[] = {
    Bits("Tally", 0, 4, 5),
};

// For this code the UMD command writes only tally.
const WriteLayout kCode135Writes[] = {
    {cmd::kSource, kCode135Source}, {cmd::kPicture, kPictureWrite}, {cmd::kMarker, kMarkerWrite},
    {cmd::kFuncs, kCode135Funcs},   {cmd::kAudio, kCode135Audio},   {cmd::kUmd, kCode135Umd},
};

}  // namespace

// All three statics are built on the first call, whichever form is asked for. shortRead is
// declared before short59, so it already exists when short59 is built from it. 60 and 59 are the
// two reply lengths.
const CodeLayout& Code2Layout(Code2Form form) {
  static const CodeLayout long60{2, 60, kCode2Read, kCode2LongWrites};
  static const std::vector<Slot> shortRead = shortCode2Read();
  static const CodeLayout short59{2, 59, shortRead, kCode2ShortWrites};
  return form == Code2Form::Long60 ? long60 : short59;
}

// 59 is one past MV3Source and MV4Source at index 58.
const CodeLayout& Code6Layout() {
  static const CodeLayout layout{6, 59, kCode6Read, kCode6Writes};
  return layout;
}

// Declared 59 values long, although deviceName, the last slot, ends at index 54 (39 plus 16 minus
// 1).
const CodeLayout& Code135Layout() {
  static const CodeLayout layout{135, 59, kCode135Read, kCode135Writes};
  return layout;
}

}  // namespace corvane::devsim
