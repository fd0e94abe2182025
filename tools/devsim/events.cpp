/*
 * Formats the simulator's event lines as JSON text by hand and writes each one to standard output.
 */
#include "devsim/events.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>

namespace corvane::devsim {
namespace {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string RecvEvent(const Request& request, std::string_view from, std::string_view at) {
  // Data bytes appear as decimal numbers; the object is left open so that the optional fields can
  // follow.
  std::string line = fmt::format(R"({{"event":"recv","cmd":{},"id":{},"screen":{},"code":{},"data":[{}])",
                                 request.Command, request.DeviceId, request.DeviceType2, request.DeviceType3,
                                 fmt::join(request.Data, ","));
  if (!from.empty()) line += ",\"from\":" + quoted(from);
  if (!at.empty()) line += ",\"at\":" + quoted(at);
  line += '}';
  return line;
}

std::string ReadyEvent(std::string_view transport, std::string_view at) {
  return fmt::format(R"({{"event":"ready","transport":{},"at":{}}})", quoted(transport), quoted(at));
}

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace corvane::devsim
