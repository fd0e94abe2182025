// The simulator's command line.
#pragma once

#include "devsim/device.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::devsim {

inline constexpr std::uint16_t kDevicePort = 19523;
// A fleet's ids count up from --id and stay below the broadcast id, so it
// holds at most this many monitors.
inline constexpr std::size_t kMaxFleet = 254;

enum class Transport { Udp, Serial };

struct Options {
  Transport transport = Transport::Udp;
  // UDP
  std::string bind = "0.0.0.0";
  std::uint16_t port = kDevicePort;
  // The address each device listens on, one per device in `devices`: only
  // `bind` for one monitor, a range of addresses for a fleet.
  std::vector<std::string> binds;
  bool fleet = false;
  // serial line: a tty to open, or a pseudo-terminal of our own
  std::string serialPath;
  bool pty = false;
  std::string link;  // symlink to the pseudo-terminal's slave
  unsigned baud = 38400;
  // UDP plays one device per address; a serial line one or more
  std::vector<DeviceSetup> devices;
  // how long each reply is held back; 0 answers at once
  std::chrono::milliseconds replyDelay{0};
  bool verbose = false;
  bool help = false;
};

// Parses the arguments after the program name. Returns the options, or the
// text of what is wrong with them.
std::variant<Options, std::string> ParseOptions(std::span<const std::string_view> args);

std::string_view Usage();

}  // namespace corvane::devsim
