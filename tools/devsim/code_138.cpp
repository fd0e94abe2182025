// Device code 138: a monitor that shows one, two or four pictures at once.
#include "devsim/codes.h"

namespace corvane::devsim {
namespace {

// Each Slot names one value of the reply: Byte takes a whole index, Bit one bit of it, Bits a
// first and last bit, and Run a start index and a length. sigForBuff spans 13 to 30 and deviceName
// spans 31 to 46, which is why the layout below declares 47 values.
constexpr Slot kRead[] = {
    Byte("Brightness", 0),
    Byte("Contrast", 1),
    Byte("Saturation", 2),
    Byte("Sharpness", 3),
    Byte("BackLight", 4),
    Bits("colortemp", 5, 0, 2),
    Bit("Freeze", 6, 7), Bit("PixelToPixel", 6, 5), Bits("Aspect", 6, 3, 4), Bits("Zoom", 6, 0, 2),
    Bits("DisplayMirror", 7, 5, 6), Bits("CheckField", 7, 2, 4), Bits("DisplayRotate", 7, 0, 1),
    Bits("DisplayMode", 8, 5, 7), Bit("DPMST", 8, 4), Bits("SelectRegion", 8, 0, 3),
    Bits("P1Input", 9, 4, 7), Bits("P2Input", 9, 0, 3),
    Bits("P3Input", 10, 4, 7), Bits("P4Input", 10, 0, 3),
    Bits("gamma", 11, 5, 7), Bits("hdr", 11, 3, 4), Bits("colorspace", 11, 0, 2),
    Byte("source", 12),
    Run("sigForBuff", 13, 18),
    Run("deviceName", 31, 16),
};

constexpr Slot kPicture[] = {
    Byte("Brightness", 0), Byte("Contrast", 1), Byte("Saturation", 2), Byte("Sharpness", 3),
    Byte("BackLight", 4), Bits("colortemp", 5, 0, 2),
};

// These use the same bit positions as read indices 6 and 7, with the write's indices counted from
// 0. In the same way, kDisplay maps onto read indices 8 to 11 and kSource onto 12.
constexpr Slot kFuncs[] = {
    Bit("Freeze", 0, 7), Bit("PixelToPixel", 0, 5), Bits("Aspect", 0, 3, 4), Bits("Zoom", 0, 0, 2),
    Bits("DisplayMirror", 1, 5, 6), Bits("CheckField", 1, 2, 4), Bits("DisplayRotate", 1, 0, 1),
};

constexpr Slot kSource[] = {
    Byte("source", 0),
};

constexpr Slot kDisplay[] = {
    Bits("DisplayMode", 0, 5, 7), Bit("DPMST", 0, 4), Bits("SelectRegion", 0, 0, 3),
    Bits("P1Input", 1, 4, 7), Bits("P2Input", 1, 0, 3),
    Bits("P3Input", 2, 4, 7), Bits("P4Input", 2, 0, 3),
    Bits("gamma", 3, 5, 7), Bits("hdr", 3, 3, 4), Bits("colorspace", 3, 0, 2),
};

// Each entry pairs a write command with the payload layout code 138 uses for it.
const WriteLayout kWrites[] = {
    {cmd::kPicture, kPicture},
    {cmd::kFuncs, kFuncs},
    {cmd::kSource, kSource},
    {cmd::kDisplay, kDisplay},
};

}  // namespace

// Built once on the first call and kept for the program's life; callers receive a reference to it.
const CodeLayout& Code138Layout() {
  static const CodeLayout layout{138, 47, kRead, kWrites};
  return layout;
}

}  // namespace corvane::devsim
