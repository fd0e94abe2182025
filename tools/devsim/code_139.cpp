// Device code 139: the monitor with the large settings set. Two-byte numbers
// travel high byte first in the "read" reply and low byte first in writes.
#include "devsim/codes.h"

namespace corvane::devsim {
namespace {

// The reply holds 143 values, indices 0 to 142. Word slots take two indices each, so RedOffset
// covers 65 and 66 and the next word starts at 67. A Run covers its index through index plus
// length minus one: SerialNo covers 105 to 124, which is why UMDHPos sits at 125.
constexpr Slot kRead[] = {
    Bits("InputSelect", 0, 0, 4), Bit("MVMode", 0, 5), Bits("ImageDivision", 0, 6, 7),
    Bits("MV1Source", 1, 0, 3), Bits("MV2Source", 1, 4, 7),
    Bits("MV3Source", 2, 0, 3), Bits("MV4Source", 2, 4, 7),
    Byte("Brightness", 3), Byte("Contrast", 4), Byte("Saturation", 5), Byte("Tint", 6),
    Byte("Sharpness", 7), Byte("BackLight", 8),
    Bits("ColorTemp", 9, 0, 3), Bit("ColorTempCopy", 9, 4),
    Bits("MarkerColor", 10, 0, 2), Bit("CenterMarker", 10, 3), Bits("CenterMarkerSize", 10, 6, 7),
    Bits("SafetyMarker", 11, 0, 2), Bits("AspectMarker", 11, 4, 7),
    Bits("Thickness", 12, 0, 3), Bits("AspectMat", 12, 4, 7),
    Byte("Volume", 13),
    Bits("VectorCH", 14, 0, 3), Bit("AudioVector", 14, 5),
    Bits("AudioLeftOut", 15, 0, 3), Bits("AudioRightOut", 15, 4, 7),
    Bits("LevelMeter", 16, 0, 2), Bits("AudioSource", 16, 3, 5),
    Bits("Aspect", 17, 0, 3), Bits("Scan", 17, 4, 5), Bit("Freeze", 17, 7),
    Bits("CheckField", 18, 2, 4), Bit("Vector", 18, 7),
    Bits("HVDelay", 19, 0, 1), Bits("TimeCode", 19, 2, 3), Bits("FalseColor", 19, 4, 6),
    Bit("Exposure", 20, 0), Bit("FalseColorTable", 20, 1), Bit("Peaking", 20, 2), Bits("Histogram", 20, 3, 4),
    Bits("Waveform", 20, 5, 7),
    Bits("PeakingColor", 21, 0, 2), Bit("Overscan", 21, 5), Bits("Transparency", 21, 6, 7),
    Bits(kUmdColor[0], 22, 0, 2), Bit(kUmdEnable[0], 22, 3), Bits("Tally", 22, 4, 5),
    Bits(kUmdColor[1], 23, 0, 2), Bit(kUmdEnable[1], 23, 3), Bits(kUmdColor[2], 23, 4, 6), Bit(kUmdEnable[2], 23, 7),
    Bits(kUmdColor[3], 24, 0, 2), Bit(kUmdEnable[3], 24, 3),
    Run("sigForBuff", 25, 18),
    Run("deviceName", 43, 16),
    Bits("TransferMatrix", 59, 0, 1), Bits("ColorSpace", 59, 2, 4), Bits("YCCRGBRange", 59, 5, 6),
    Bit("VPIDHDMIAuto", 59, 7),
    Bits("CameraLog", 60, 0, 1), Bits("SystemGamma", 60, 2, 4), Bits("EOTFGamma", 60, 5, 7),
    Bits("UserLog", 61, 0, 2), Bits("DefLog", 61, 3, 7),
    Byte("RedGain", 62), Byte("GreenGain", 63), Byte("BlueGain", 64),
    WordHighFirst("RedOffset", 65), WordHighFirst("GreenOffset", 67), WordHighFirst("BlueOffset", 69),
    WordHighFirst("UserMarkerH1", 71), WordHighFirst("UserMarkerH2", 73),
    WordHighFirst("UserMarkerV1", 75), WordHighFirst("UserMarkerV2", 77),
    Bits("FrameLineWidth", 79, 5, 7),
    Bits("MV2FrameLineColor", 80, 2, 4), Bits("MV1FrameLineColor", 80, 5, 7),
    Bits("MV4FrameLineColor", 81, 2, 4), Bits("MV3FrameLineColor", 81, 5, 7),
    Byte("PeakingLevel", 82),
    Byte("ExposureLevel", 83),
    Byte("Zoom", 84),
    // BaudRate sits where the "port" write puts it: bits 2-3.
    Bits("BaudRate", 85, 2, 3), Bits("RSType", 85, 5, 6), Bit("DHCP", 85, 7),
    Byte("RSID", 86),
    Run("IPAddress", 87, 4),
    Run("SubMask", 91, 4),
    Run("Gateway", 95, 4),
    Run("MAC", 99, 6),
    Run("SerialNo", 105, 20),
    Byte("UMDHPos", 125),
    Byte("UMDVPos", 126),
    Run("GPIS", 127, 8),
    Bits("ColorBar", 135, 0, 1), Bits("TestPattern", 135, 2, 5), Bit("SFP", 135, 6), Bit("Language", 135, 7),
    Bits("Fan", 136, 0, 1), Bits("OSDTransparency", 136, 2, 3), Bits("OSDTimer", 136, 4, 5),
    Bits("ColorBarMode", 136, 6, 7),
    Bit("BackColor", 137, 0), Bits("ComparisonEn", 137, 1, 2), Bit("ColorCalibration", 137, 3),
    Bits("InfoTransparency", 137, 4, 5), Bits("InfoWindow", 137, 6, 7),
    Bits("KnobConfig", 138, 4, 6), Bit("Reset", 138, 7),
    Byte("OSDHPosition", 139),
    Byte("OSDVPosition", 140),
    Byte("InfoWindowHPos", 141),
    Byte("InfoWindowVPos", 142),
};

// Write indices 0 to 2 hold the same bits as read indices 0 to 2. The listing order differs from
// kRead, but each slot carries its own index and bits.
constexpr Slot kSource[] = {
    Bits("InputSelect", 0, 0, 4), Bits("ImageDivision", 0, 6, 7), Bit("MVMode", 0, 5),
    Bits("MV1Source", 1, 0, 3), Bits("MV2Source", 1, 4, 7),
    Bits("MV3Source", 2, 0, 3), Bits("MV4Source", 2, 4, 7),
};

// Write indices 0 to 6 line up with read indices 3 to 9. For example, Tint is write 3 and read 6,
// and ColorTemp is write 6 and read 9.
constexpr Slot kPicture[] = {
    Byte("Brightness", 0), Byte("Contrast", 1), Byte("Saturation", 2), Byte("Tint", 3),
    Byte("Sharpness", 4), Byte("BackLight", 5),
    Bit("ColorTempCopy", 6, 4), Bits("ColorTemp", 6, 0, 3),
};

// Read indices 10 to 12, counted here from 0.
constexpr Slot kMarker[] = {
    Bit("CenterMarker", 0, 3), Bits("CenterMarkerSize", 0, 6, 7), Bits("MarkerColor", 0, 0, 2),
    Bits("AspectMarker", 1, 4, 7), Bits("SafetyMarker", 1, 0, 2),
    Bits("AspectMat", 2, 4, 7), Bits("Thickness", 2, 0, 3),
};

// Read indices 13 to 16 become write indices 0 to 3.
constexpr Slot kAudio[] = {
    Byte("Volume", 0),
    Bit("AudioVector", 1, 5), Bits("VectorCH", 1, 0, 3),
    Bits("AudioLeftOut", 2, 0, 3), Bits("AudioRightOut", 2, 4, 7),
    Bits("AudioSource", 3, 3, 5), Bits("LevelMeter", 3, 0, 2),
};

// Read indices 17 to 21 become write indices 0 to 4. For example, Overscan at read 21 bit 5 is
// write 4 bit 5.
constexpr Slot kFuncs[] = {
    Bits("Scan", 0, 4, 5), Bits("Aspect", 0, 0, 3), Bit("Freeze", 0, 7),
    Bits("CheckField", 1, 2, 4), Bit("Vector", 1, 7),
    Bits("HVDelay", 2, 0, 1), Bits("FalseColor", 2, 4, 6), Bits("TimeCode", 2, 2, 3),
    Bit("FalseColorTable", 3, 1), Bit("Exposure", 3, 0), Bits("Waveform", 3, 5, 7), Bit("Peaking", 3, 2),
    Bits("Histogram", 3, 3, 4),
    Bit("Overscan", 4, 5), Bits("Transparency", 4, 6, 7), Bits("PeakingColor", 4, 0, 2),
};

// Read indices 59 to 70 become write indices 0 to 11. The offsets are words in both, but the byte
// order flips: 300 travels as 1 then 44 in the reply and as 44 then 1 in this write.
constexpr Slot kDisplay[] = {
    Bit("VPIDHDMIAuto", 0, 7), Bits("YCCRGBRange", 0, 5, 6), Bits("ColorSpace", 0, 2, 4),
    Bits("TransferMatrix", 0, 0, 1),
    Bits("EOTFGamma", 1, 5, 7), Bits("SystemGamma", 1, 2, 4), Bits("CameraLog", 1, 0, 1),
    Bits("DefLog", 2, 3, 7), Bits("UserLog", 2, 0, 2),
    Byte("RedGain", 3), Byte("GreenGain", 4), Byte("BlueGain", 5),
    WordLowFirst("RedOffset", 6), WordLowFirst("GreenOffset", 8), WordLowFirst("BlueOffset", 10),
};

// Read indices 71 to 84 become write indices 0 to 13. The four marker words take write indices 0
// to 7, and FrameLineWidth at write 8 is read 79.
constexpr Slot kFrame[] = {
    WordLowFirst("UserMarkerH1", 0), WordLowFirst("UserMarkerH2", 2),
    WordLowFirst("UserMarkerV1", 4), WordLowFirst("UserMarkerV2", 6),
    Bits("FrameLineWidth", 8, 5, 7),
    Bits("MV1FrameLineColor", 9, 5, 7), Bits("MV2FrameLineColor", 9, 2, 4),
    Bits("MV3FrameLineColor", 10, 5, 7), Bits("MV4FrameLineColor", 10, 2, 4),
    Byte("PeakingLevel", 11),
    Byte("ExposureLevel", 12),
    Byte("Zoom", 13),
};

// The serial number runs to the end of the write: a shorter one is padded
// with zeros, a longer one cut to the 20 characters the "read" reply holds.
constexpr Slot kPort[] = {
    Bit("DHCP", 0, 7), Bits("RSType", 0, 5, 6), Bits("BaudRate", 0, 2, 3),
    Byte("RSID", 1),
    Run("IPAddress", 2, 4),
    Run("SubMask", 6, 4),
    Run("Gateway", 10, 4),
    Run("MAC", 14, 6),
    Run("SerialNo", 20, 20),
};

// Read indices 125 to 134 become write indices 0 to 9, with GPIS taking eight values.
constexpr Slot kGpi[] = {
    Byte("UMDHPos", 0),
    Byte("UMDVPos", 1),
    Run("GPIS", 2, 8),
};

// Four flag values, then the four positions in the order the "read" reply
// holds them. A write of only the four flags leaves the positions as they are.
constexpr Slot kSystem[] = {
    Bit("Language", 0, 7), Bit("SFP", 0, 6), Bits("TestPattern", 0, 2, 5), Bits("ColorBar", 0, 0, 1),
    Bits("ColorBarMode", 1, 6, 7), Bits("OSDTimer", 1, 4, 5), Bits("OSDTransparency", 1, 2, 3), Bits("Fan", 1, 0, 1),
    Bits("InfoWindow", 2, 6, 7), Bits("InfoTransparency", 2, 4, 5), Bit("ColorCalibration", 2, 3),
    Bits("ComparisonEn", 2, 1, 2), Bit("BackColor", 2, 0),
    Bit("Reset", 3, 7), Bits("KnobConfig", 3, 4, 6),
    Byte("OSDHPosition", 4),
    Byte("OSDVPosition", 5),
    Byte("InfoWindowHPos", 6),
    Byte("InfoWindowVPos", 7),
};

// Eleven write commands, each paired with its payload layout. The UMD command uses the shared
// kUmdWrite table instead of a table from this file.
const WriteLayout kWrites[] = {
    {cmd::kSource, kSource}, {cmd::kPicture, kPicture}, {cmd::kMarker, kMarker}, {cmd::kAudio, kAudio},
    {cmd::kFuncs, kFuncs},   {cmd::kUmd, kUmdWrite},    {cmd::kDisplay, kDisplay}, {cmd::kFrame, kFrame},
    {cmd::kPort, kPort},     {cmd::kGpi, kGpi},         {cmd::kSystem, kSystem},
};

}  // namespace

// 143 is one past InfoWindowVPos at index 142, the last read slot.
const CodeLayout& Code139Layout() {
  static const CodeLayout layout{139, 143, kRead, kWrites};
  return layout;
}

}  // namespace corvane::devsim
