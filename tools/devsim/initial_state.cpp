// What a freshly powered monitor shows: mid-range picture levels, a signal on
// every screen and an identity derived from its address and code. Fields a
// code's layouts do not name are simply never sent.
#include "devsim/device.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <utility>

namespace corvane::devsim {
namespace {

constexpr std::pair<std::string_view, unsigned> kNumbers[] = {
    {"Brightness", 50}, {"Contrast", 50}, {"Saturation", 50}, {"Tint", 50}, {"Sharpness", 50},
    {"BackLight", 80}, {"ColorTemp", 1}, {"colortemp", 2},
    {"MV1Source", 0}, {"MV2Source", 1}, {"MV3Source", 2}, {"MV4Source", 3},
    {"Thickness", 2}, {"Volume", 30},
    {"Tally", 0}, {"UMDEN[UMD 1]", 1},
    {"RedGain", 128}, {"GreenGain", 128}, {"BlueGain", 128},
    {"RedOffset", 256}, {"GreenOffset", 256}, {"BlueOffset", 256},
    {"UserMarkerH1", 960}, {"UserMarkerH2", 2880}, {"UserMarkerV1", 540}, {"UserMarkerV2", 1620},
    {"FrameLineWidth", 1}, {"PeakingLevel", 50}, {"ExposureLevel", 80},
    {"UMDHPos", 50}, {"UMDVPos", 85}, {"OSDHPosition", 50}, {"OSDVPosition", 50},
};

// Codes that give a field a range of their own.
struct CodeValue {
  std::uint8_t code;
  std::string_view field;
  unsigned value;
};
constexpr CodeValue kCodeNumbers[] = {
    {138, "Sharpness", 2},  // 0..4
    {139, "Zoom", 10},      // 10..90; code 138's Zoom is 0..4 and starts off
};

// Input signal per screen, screen 1 first.
constexpr std::array<std::string_view, 8> kSignals = {
    "1920x1080p59.94", "3840x2160p50", "1920x1080i50", "1280x720p60",
    "3840x2160p59.94", "1920x1080p25", "2048x1080p24", "No Signal",
};

Bytes text(std::string_view s, std::size_t length) {
  Bytes out(s.begin(), s.end());
  out.resize(length, 0);
  return out;
}

}  // namespace

bool IsDeviceWide(std::string_view field) {
  static constexpr std::string_view kWide[] = {
      "deviceName", "MAC", "DHCP", "RSType", "BaudRate", "RSID", "IPAddress", "SubMask", "Gateway", "SerialNo",
  };
  return std::find(std::begin(kWide), std::end(kWide), field) != std::end(kWide);
}

Record InitialState(const DeviceSetup& setup, std::uint8_t screen) {
  Record r;
  for (const auto& [field, value] : kNumbers) r.numbers[std::string(field)] = value;
  for (const CodeValue& v : kCodeNumbers) {
    if (v.code == setup.code) r.numbers[std::string(v.field)] = v.value;
  }
  r.numbers["RSID"] = setup.address;

  const int screenIndex = std::countr_zero(static_cast<unsigned>(screen)) % 8;
  r.runs["sigForBuff"] = text(kSignals[static_cast<std::size_t>(screenIndex)], 18);
  r.runs["deviceName"] = text(fmt::format("DEVSIM {}-{}", setup.code, setup.address), 16);
  r.runs["SerialNo"] = text(fmt::format("CV{:03}{:015}", setup.code, setup.address), 20);
  r.runs["MAC"] = Bytes{0x02, 0x43, 0x56, setup.code, 0x00, setup.address};
  const auto& ip = setup.ipAddress;
  r.runs["IPAddress"] = Bytes(ip.begin(), ip.end());
  r.runs["SubMask"] = Bytes{255, 255, 255, 0};
  r.runs["Gateway"] = Bytes{ip[0], ip[1], ip[2], 1};
  r.runs["GPIS"] = Bytes(8, 0);
  r.runs["UMDData"] = Bytes(16, 0);
  return r;
}

}  // namespace corvane::devsim
