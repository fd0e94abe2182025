// One simulated monitor and the line that several of them share. Pure: a
// request goes in, the replies come out; the transports do the I/O.
#pragma once

#include "devsim/codes.h"
#include "devsim/frame.h"
#include "devsim/layout.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::devsim {

inline constexpr std::uint8_t kBroadcastId = 255;

struct DeviceSetup {
  std::uint8_t address = 1;                 // 1 .. 254
  std::uint8_t code = 2;                    // one of kDeviceCodes
  std::vector<std::uint8_t> screens{1};     // screen numbers, 1 << (n - 1)
  Code2Form code2Form = Code2Form::Long60;  // only for code 2
  std::array<std::uint8_t, 4> ipAddress{192, 168, 1, 1};  // what code 139 reports as its IP address
};

// The fields that belong to the monitor as a whole rather than to one
// screen: its name and its network and serial identity. A write to any screen
// changes them for all screens.
bool IsDeviceWide(std::string_view field);

// The state a monitor starts with, for one screen (device-wide fields
// included).
Record InitialState(const DeviceSetup& setup, std::uint8_t screen);

class Device {
 public:
  // Throws std::invalid_argument for an unknown code, an address outside
  // 1..254, or a screen number that is not a single bit.
  explicit Device(DeviceSetup setup);

  const DeviceSetup& Setup() const { return setup_; }

  // The request is for this monitor: its address or the broadcast address.
  bool Hears(const Request& request) const;

  // The monitor's answer, after it has taken a write into its state; nothing
  // for a request that is not for it, for a screen it lacks or for a command
  // it does not know.
  std::optional<Reply> Answer(const Request& request);

  // Everything one screen shows, device-wide fields included.
  Record State(std::uint8_t screen) const;

 private:
  bool hasScreen(std::uint8_t screen) const;
  void take(std::uint8_t screen, const Record& changes);
  Reply replyTo(const Request& request, Bytes data) const;

  DeviceSetup setup_;
  const CodeLayout* layout_;
  Record wide_;                              // device-wide fields
  std::map<std::uint8_t, Record> screens_;  // per screen number
};

// Every monitor on one line, by address. Each request goes to every monitor
// that hears it; on an RS-422 bus only one should, except for broadcasts.
class Bus {
 public:
  // Throws std::invalid_argument when two devices share an address.
  explicit Bus(std::vector<Device> devices);

  std::vector<Reply> Answer(const Request& request);
  const std::vector<Device>& Devices() const { return devices_; }

 private:
  std::vector<Device> devices_;
};

}  // namespace corvane::devsim
