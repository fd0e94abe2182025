#include "config/options.h"

#include <fmt/format.h>

#include <charconv>

namespace corvane::config {

namespace {

bool parseBool(std::string_view s, bool& out) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (s == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

// A TCP port the listener can use; anything else would be cut to 16 bits or
// let the system pick a port the banner could not show.
std::string parsePort(std::string_view s, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec == std::errc::invalid_argument || end != s.data() + s.size()) {
    return "parse error";
  }
  if (ec == std::errc::result_out_of_range || value < 1 || value > 65535) {
    return "value out of range";
  }
  out = value;
  return {};
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string_view>& args, CommandLine& cl) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option ends the options
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--"
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return {ParseStatus::Error, fmt::format("bad flag syntax: {}", arg)};
    }
    std::string_view value;
    bool hasValue = false;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }

    if (name == "v" || name == "licenses") {
      bool& flag = name == "v" ? cl.version : cl.licenses;
      if (!hasValue) {
        flag = true;
      } else if (!parseBool(value, flag)) {
        return {ParseStatus::Error,
                fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name)};
      }
    } else if (name == "port") {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          return {ParseStatus::Error, fmt::format("flag needs an argument: -{}", name)};
        }
        value = args[++i];
      }
      if (auto why = parsePort(value, cl.port); !why.empty()) {
        return {ParseStatus::Error,
                fmt::format("invalid value \"{}\" for flag -{}: {}", value, name, why)};
      }
    } else if (name == "h" || name == "help") {
      return {ParseStatus::Help, {}};
    } else {
      return {ParseStatus::Error, fmt::format("flag provided but not defined: -{}", name)};
    }
  }
  return {};
}

// The same text on every start: the port chosen at start is not known to the
// reader of the usage, and a number that changes each time misleads.
std::string Usage(std::string_view program) {
  return fmt::format(
      "Usage of {}:\n"
      "  -h, -help\n"
      "    \tprint this usage\n"
      "  -licenses\n"
      "    \tprint the licences of the third-party software inside\n"
      "  -port int\n"
      "    \tport (default: a free port, else 1323)\n"
      "  -v\tversion\n",
      program);
}

}  // namespace corvane::config
