/*
 * Simulates monitors answering requests. A Device checks that it is addressed and takes the screen
 * from DeviceType2. It then either composes a read reply from its state through its code's layout
 * or decodes a write into that state. State is split between per-screen records and one
 * device-wide record, which State merges for reading. A Bus holds devices sorted by address and
 * collects the reply of each one that answers.
 */
#include "devsim/device.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace corvane::devsim {
namespace {

bool isWrite(std::uint8_t command) {
  switch (command) {
    case cmd::kSource:
    case cmd::kPicture:
    case cmd::kMarker:
    case cmd::kAudio:
    case cmd::kFuncs:
    case cmd::kUmd:
    case cmd::kDisplay:
    case cmd::kFrame:
    case cmd::kPort:
    case cmd::kGpi:
    case cmd::kSystem:
      return true;
    default:
      return false;
  }
}

constexpr std::size_t kMacLength = 6;

}  // namespace

// layout_ is looked up from setup_, not setup, because setup has already been moved into setup_;
// this relies on setup_ being declared before layout_.
Device::Device(DeviceSetup setup) : setup_(std::move(setup)), layout_(FindCodeLayout(setup_.code, setup_.code2Form)) {
  if (layout_ == nullptr) throw std::invalid_argument("unknown device code " + std::to_string(setup_.code));
  if (setup_.address < 1 || setup_.address > 254) {
    throw std::invalid_argument("device address " + std::to_string(setup_.address) + " outside 1..254");
  }
  if (setup_.screens.empty()) throw std::invalid_argument("a device needs at least one screen");
  for (std::uint8_t screen : setup_.screens) {
    // Screen numbers must be single bits: 1, 2, 4 or 8 pass, while 0, 3 or 6 throw.
    if (!std::has_single_bit(screen)) {
      throw std::invalid_argument("screen number " + std::to_string(screen) + " is not 1 << (n - 1)");
    }
    // The entry must exist before take, which reaches it through at(); a screen listed twice is
    // reset and filled again.
    screens_[screen] = Record{};
    take(screen, InitialState(setup_, screen));
  }
}

bool Device::Hears(const Request& request) const {
  return request.DeviceId == setup_.address || request.DeviceId == kBroadcastId;
}

bool Device::hasScreen(std::uint8_t screen) const { return screens_.contains(screen); }

Record Device::State(std::uint8_t screen) const {
  Record out;
  // A screen the device lacks yields only the device-wide fields.
  if (const auto it = screens_.find(screen); it != screens_.end()) out = it->second;
  out.Merge(wide_);
  return out;
}

void Device::take(std::uint8_t screen, const Record& changes) {
  Record& own = screens_.at(screen);
  // Device-wide fields land in wide_ whichever screen the write named.
  for (const auto& [field, value] : changes.numbers) (IsDeviceWide(field) ? wide_ : own).numbers[field] = value;
  for (const auto& [field, value] : changes.runs) (IsDeviceWide(field) ? wide_ : own).runs[field] = value;
}

// The reply echoes the request's first two type bytes and its command, but reports this device's
// own code and address, with Ret always 0.
Reply Device::replyTo(const Request& request, Bytes data) const {
  Reply reply;
  reply.DeviceType1 = request.DeviceType1;
  reply.DeviceType2 = request.DeviceType2;
  reply.DeviceType3 = setup_.code;
  reply.DeviceType4 = 0;
  reply.DeviceId = setup_.address;
  reply.Command = request.Command;
  reply.Ret = 0;
  reply.Data = std::move(data);
  return reply;
}

std::optional<Reply> Device::Answer(const Request& request) {
  if (!Hears(request)) return std::nullopt;
  const std::uint8_t screen = request.DeviceType2;
  switch (request.Command) {
    // Search answers whatever the screen, with an empty payload.
    case cmd::kSearch:
      return replyTo(request, {});
    case cmd::kRead:
      if (!hasScreen(screen)) return std::nullopt;
      return replyTo(request, Compose(layout_->read, layout_->readLength, State(screen)));
    case cmd::kReadMac:
      return replyTo(request, wide_.RunOf("MAC"));
    case cmd::kWriteMac:
      // Anything but six bytes is no address; the reply then tells the one kept.
      if (request.Data.size() == kMacLength) wide_.runs["MAC"] = request.Data;
      return replyTo(request, wide_.RunOf("MAC"));
    case cmd::kFpgaId:
      return replyTo(request, Bytes{0x13, 0x90, setup_.code, 0x01});
    default:
      break;
  }
  // A known write command that the code's layout has no slots for still gets an empty reply but
  // changes nothing, since decoding no slots gives an empty record.
  if (!isWrite(request.Command) || !hasScreen(screen)) return std::nullopt;
  take(screen, Decode(layout_->WriteSlots(request.Command), request.Data));
  return replyTo(request, {});
}

Bus::Bus(std::vector<Device> devices) : devices_(std::move(devices)) {
  // Sorting puts equal addresses side by side for adjacent_find, and makes Answer collect replies
  // in address order.
  std::sort(devices_.begin(), devices_.end(),
            [](const Device& a, const Device& b) { return a.Setup().address < b.Setup().address; });
  const auto twin = std::adjacent_find(devices_.begin(), devices_.end(), [](const Device& a, const Device& b) {
    return a.Setup().address == b.Setup().address;
  });
  if (twin != devices_.end()) {
    throw std::invalid_argument("two devices with the address " + std::to_string(twin->Setup().address));
  }
}

std::vector<Reply> Bus::Answer(const Request& request) {
  std::vector<Reply> out;
  for (Device& device : devices_) {
    if (auto reply = device.Answer(request)) out.push_back(std::move(*reply));
  }
  return out;
}

}  // namespace corvane::devsim
