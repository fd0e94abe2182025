/*
 * Checks the command line and turns it into Options, or into the text of the first thing wrong
 * with it. ParseOptions walks the arguments once: flags are set on the spot, and each value option
 * is checked by a small parser (number, screens, ipv4, fleetRange, deviceSetup) and stored.
 * Repeating an option overwrites the earlier value. Once the walk ends, the cross-checks pick the
 * transport and build one DeviceSetup per device, and for UDP one bind address per device. The
 * code 2 reply form is applied to every device last, so --code2-form may appear anywhere.
 */
#include "devsim/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace corvane::devsim {
namespace {

constexpr std::string_view kUsage = R"(corvane-devsim: a simulated monitor for tests and demos.

UDP (default): one device, answering on a UDP port
  --bind ADDR          IPv4 address to bind (default 0.0.0.0; a device that must
                       hear broadcast searches binds 0.0.0.0)
  --port N             UDP port (default 19523)
  --code C             device code: 2, 6, 135, 138 or 139 (default 2)
  --id N               device address 1..254 (default 1)
  --screens LIST       screens the device has, e.g. 1,2,3 (1..8, default 1)

UDP fleet: many devices from one process, one per address
  --fleet FIRST-LAST   one device on each address of the range, e.g.
                       127.0.1.1-127.0.1.100 (at most 254; every address of
                       127.0.0.0/8 is loopback); ids count up from --id, and
                       --code, --screens, --port, --reply-delay and
                       --code2-form apply to each; each device keeps its own
                       state; no broadcast reaches them; --verbose lines add
                       "at":"ADDR:PORT", the device that received the request

Serial line: one or more devices on an RS-422 bus
  --serial PATH        open this tty
  --baud N             baud rate (default 38400)
  --pty                make a pseudo-terminal pair instead and print
                       "pty /dev/pts/N" as the first line of output
  --link PATH          with --pty: a symlink to the slave, removed at exit
  --device ID:CODE[:SCREENS]
                       one device on the bus (repeatable), e.g. 3:2:1,2;
                       without any, --id, --code and --screens make one

Both
  --code2-form 60|59   length of a code 2 device's "read" reply (default 60)
  --reply-delay MS     hold every reply back MS milliseconds (0..60000,
                       default 0); each request is answered from the state
                       at its arrival, and replies keep their order
  --verbose            print one JSON line per received request
  --help               this text
)";

// Accepts only a whole, non-empty run of decimal digits that fits an unsigned: "12a", "-1" and ""
// all give nullopt.
std::optional<unsigned> number(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text that from_chars would leave unread, such as "8x".
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Turns a list of screen numbers into one bit mask per screen, with duplicates dropped and the
// result sorted. For example, "3,1,3" gives the masks 4 and 1, sorted to {1, 4}.
std::optional<std::vector<std::uint8_t>> screens(std::string_view text) {
  std::vector<std::uint8_t> out;
  while (true) {
    const auto comma = text.find(',');
    // When there is no comma, substr(0, npos) takes the whole remaining text, which is the last
    // item. An empty item, as in "1,,2" or a trailing comma, fails number().
    const auto n = number(text.substr(0, comma));
    if (!n || *n < 1 || *n > 8) return std::nullopt;
    // Screen n maps to bit n-1, so screen 8 gives 0x80 and still fits a uint8_t.
    const auto screen = static_cast<std::uint8_t>(1u << (*n - 1));
    if (std::find(out.begin(), out.end(), screen) == out.end()) out.push_back(screen);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::uint32_t> ipv4(std::string_view text) {
  in_addr addr{};
  if (inet_pton(AF_INET, std::string(text).c_str(), &addr) != 1) return std::nullopt;
  // Returned in host order, so that addresses compare and count up as plain integers.
  return ntohl(addr.s_addr);
}

std::string dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// FIRST-LAST, or one address for a fleet of one: every address in between.
std::optional<std::vector<std::uint32_t>> fleetRange(std::string_view text, std::string& error) {
  // Without a dash, first and last are the same address, which makes a fleet of one.
  const auto dash = text.find('-');
  const auto first = ipv4(text.substr(0, dash));
  const auto last = dash == std::string_view::npos ? first : ipv4(text.substr(dash + 1));
  if (!first || !last) {
    error = "--fleet wants FIRST-LAST, two IPv4 addresses, not " + std::string(text);
    return std::nullopt;
  }
  // 0.0.0.0 would take the port on every address at once.
  if (*first == 0) {
    error = "--fleet wants addresses of its own, not 0.0.0.0";
    return std::nullopt;
  }
  if (*last < *first) {
    error = "--fleet goes from the lower address to the higher, not " + std::string(text);
    return std::nullopt;
  }
  if (*last - *first >= kMaxFleet) {
    error = "--fleet holds at most " + std::to_string(kMaxFleet) + " addresses, not " +
            std::to_string(std::uint64_t{*last} - *first + 1);
    return std::nullopt;
  }
  std::vector<std::uint32_t> out;
  for (std::uint32_t a = *first;; ++a) {
    out.push_back(a);
    if (a == *last) break;
  }
  return out;
}

bool knownCode(unsigned code) {
  return std::find(std::begin(kDeviceCodes), std::end(kDeviceCodes), code) != std::end(kDeviceCodes);
}

// ID:CODE[:SCREENS]
std::optional<DeviceSetup> deviceSetup(std::string_view text, std::string& error) {
  // Any screens not given keep the default from DeviceSetup.
  DeviceSetup setup;
  const auto first = text.find(':');
  if (first == std::string_view::npos) {
    error = "--device wants ID:CODE[:SCREENS], not " + std::string(text);
    return std::nullopt;
  }
  const auto second = text.find(':', first + 1);
  const auto id = number(text.substr(0, first));
  // With no second colon, substr(first + 1, npos) takes everything after the first colon as the
  // code. For example, "3:2:1,3" gives id 3, code 2 and screens {1, 4}.
  const auto code = number(text.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
  if (!id || *id < 1 || *id > 254) {
    error = "device address must be 1..254 in " + std::string(text);
    return std::nullopt;
  }
  if (!code || !knownCode(*code)) {
    error = "device code must be 2, 6, 135, 138 or 139 in " + std::string(text);
    return std::nullopt;
  }
  setup.address = static_cast<std::uint8_t>(*id);
  setup.code = static_cast<std::uint8_t>(*code);
  if (second != std::string_view::npos) {
    const auto list = screens(text.substr(second + 1));
    if (!list) {
      error = "screens must be numbers 1..8 separated by commas in " + std::string(text);
      return std::nullopt;
    }
    setup.screens = *list;
  }
  return setup;
}

// The options followed by a value; checked before the value is taken, so
// that a misspelled option is named as unknown rather than short of a value.
bool takesValue(std::string_view arg) {
  // Any other word, including a misspelled option, is reported as unknown before a value is looked
  // for.
  for (std::string_view known : {"--bind", "--port", "--code", "--id", "--screens", "--serial", "--baud", "--link",
                                  "--device", "--reply-delay", "--code2-form", "--fleet"}) {
    if (arg == known) return true;
  }
  return false;
}

}  // namespace

std::string_view Usage() { return kUsage; }

std::variant<Options, std::string> ParseOptions(std::span<const std::string_view> args) {
  // The single-device values collect here: the default device for UDP, and also for serial when no
  // --device is given. singleGiven records whether any of them was set explicitly.
  Options o;
  DeviceSetup single;
  bool singleGiven = false;
  bool bindGiven = false;
  std::vector<std::uint32_t> fleet;
  Code2Form form = Code2Form::Long60;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Flags take no value, so they are handled before the value check.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (arg == "--pty") {
      o.pty = true;
      continue;
    }
    if (!takesValue(arg)) return "unknown option " + std::string(arg) + " (see --help)";
    if (i + 1 >= args.size()) return std::string(arg) + " needs a value (see --help)";
    // The next argument is taken as the value even if it starts with "--". So "--port --verbose"
    // fails as a bad port, not as a missing one.
    const std::string_view value = args[++i];

    if (arg == "--bind") {
      in_addr addr{};
      // Only checked here. The address is stored as text and parsed again when the device's own IP
      // is filled in.
      if (inet_pton(AF_INET, std::string(value).c_str(), &addr) != 1) {
        return "--bind wants an IPv4 address, not " + std::string(value);
      }
      o.bind = value;
      bindGiven = true;
    } else if (arg == "--fleet") {
      std::string error;
      auto range = fleetRange(value, error);
      if (!range) return error;
      fleet = std::move(*range);
      o.fleet = true;
    } else if (arg == "--port") {
      const auto n = number(value);
      if (!n || *n < 1 || *n > 65535) return "--port must be 1..65535";
      o.port = static_cast<std::uint16_t>(*n);
    } else if (arg == "--code") {
      const auto n = number(value);
      if (!n || !knownCode(*n)) return "--code must be 2, 6, 135, 138 or 139";
      single.code = static_cast<std::uint8_t>(*n);
      singleGiven = true;
    } else if (arg == "--id") {
      const auto n = number(value);
      if (!n || *n < 1 || *n > 254) return "--id must be 1..254";
      single.address = static_cast<std::uint8_t>(*n);
      singleGiven = true;
    } else if (arg == "--screens") {
      const auto list = screens(value);
      if (!list) return "--screens must be numbers 1..8 separated by commas";
      single.screens = *list;
      singleGiven = true;
    } else if (arg == "--serial") {
      o.serialPath = value;
    } else if (arg == "--baud") {
      const auto n = number(value);
      if (!n || *n == 0) return "--baud must be a positive number";
      o.baud = *n;
    } else if (arg == "--link") {
      o.link = value;
    } else if (arg == "--device") {
      std::string error;
      auto setup = deviceSetup(value, error);
      if (!setup) return error;
      o.devices.push_back(*setup);
    } else if (arg == "--reply-delay") {
      const auto n = number(value);
      if (!n || *n > 60000) return "--reply-delay must be 0..60000 milliseconds";
      o.replyDelay = std::chrono::milliseconds(*n);
    } else if (arg == "--code2-form") {
      if (value == "60") {
        form = Code2Form::Long60;
      } else if (value == "59") {
        form = Code2Form::Short59;
      } else {
        return "--code2-form must be 60 or 59";
      }
    } else {
      return "unknown option " + std::string(arg) + " (see --help)";
    }
  }
  // With --help the cross-checks are skipped and no devices are built. Conflicting options still
  // show the usage, and main prints it without running.
  if (o.help) return o;

  if (o.pty && !o.serialPath.empty()) return "--serial and --pty exclude each other";
  if (!o.link.empty() && !o.pty) return "--link needs --pty";
  // A serial line is chosen by either --pty or --serial; everything else is UDP.
  o.transport = (o.pty || !o.serialPath.empty()) ? Transport::Serial : Transport::Udp;

  if (o.fleet && o.transport == Transport::Serial) return "--fleet is for UDP, not a serial line";
  if (o.fleet && bindGiven) return "--fleet and --bind exclude each other";

  if (o.transport == Transport::Udp && o.fleet) {
    if (!o.devices.empty()) return "--device is for a serial line; over UDP use --id, --code and --screens";
    // The last id is --id + count - 1 and must not pass 254. Example: --id 200 with a fleet of 60
    // gives 259, which is rejected.
    if (single.address + fleet.size() - 1 > 254) {
      return "--fleet of " + std::to_string(fleet.size()) + " with ids from " + std::to_string(single.address) +
             " runs past id 254";
    }
    for (std::size_t n = 0; n < fleet.size(); ++n) {
      DeviceSetup d = single;
      // The cast cannot wrap, because the check above keeps every id at or below 254.
      d.address = static_cast<std::uint8_t>(single.address + n);
      // Code 139 reports its own IP address: the one it listens on.
      d.ipAddress = {static_cast<std::uint8_t>(fleet[n] >> 24), static_cast<std::uint8_t>(fleet[n] >> 16),
                     static_cast<std::uint8_t>(fleet[n] >> 8), static_cast<std::uint8_t>(fleet[n])};
      o.devices.push_back(d);
      o.binds.push_back(dotted(fleet[n]));
    }
  } else if (o.transport == Transport::Udp) {
    // Without --fleet, UDP plays exactly one device, built from --id, --code and --screens.
    if (!o.devices.empty()) return "--device is for a serial line; over UDP use --id, --code and --screens";
    // Code 139 reports its own IP address: the bound one when there is one.
    in_addr addr{};
    // The bind text was either validated above or is the default, so this parse succeeds.
    inet_pton(AF_INET, o.bind.c_str(), &addr);
    // s_addr is kept in network order, so b[0] is the first dotted octet.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&addr.s_addr);
    if (addr.s_addr != 0) {
      single.ipAddress = {b[0], b[1], b[2], b[3]};
    } else {
      single.ipAddress = {192, 168, 1, single.address};
    }
    o.devices.push_back(single);
    o.binds.push_back(o.bind);
  } else {
    // With no --device, the single setup becomes the only device on the bus. Setting
    // --id/--code/--screens as well as --device is an error.
    if (o.devices.empty()) {
      o.devices.push_back(single);
    } else if (singleGiven) {
      return "give either --device or --id/--code/--screens, not both";
    }
    // Every serial device reports 192.168.1.<its address>.
    for (DeviceSetup& d : o.devices) d.ipAddress = {192, 168, 1, d.address};
    // Pairwise check, so two --device entries with the same address are refused before the bus is
    // built.
    for (std::size_t a = 0; a < o.devices.size(); ++a) {
      for (std::size_t b = a + 1; b < o.devices.size(); ++b) {
        if (o.devices[a].address == o.devices[b].address) {
          return "two devices with the address " + std::to_string(o.devices[a].address);
        }
      }
    }
  }
  // Applied after all devices exist, so --code2-form reaches fleet, single and --device entries
  // alike, in whichever order the options came.
  for (DeviceSetup& d : o.devices) d.code2Form = form;
  return o;
}

}  // namespace corvane::devsim
