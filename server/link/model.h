// The command table and the two JSON messages of the device links: `Req` from
// the browser, `Resp` to it, and the steps between them and frames.
#pragma once

#include "lib/pack.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::link {

// The fixed map from the browser's command names to command codes. Read-only
// and shared by every link; each code belongs to at most one name.
class CommandTable {
 public:
  using Entry = std::pair<std::string_view, std::uint8_t>;

  constexpr explicit CommandTable(std::array<Entry, 16> entries) : entries_(entries) {}

  // Names are matched exactly: "Read" is not "read".
  constexpr std::optional<std::uint8_t> Code(std::string_view name) const {
    for (const Entry& e : entries_) {
      if (e.first == name) return e.second;
    }
    return std::nullopt;
  }

  constexpr std::optional<std::string_view> Name(std::uint8_t code) const {
    for (const Entry& e : entries_) {
      if (e.second == code) return e.first;
    }
    return std::nullopt;
  }

  constexpr const std::array<Entry, 16>& Entries() const { return entries_; }

 private:
  std::array<Entry, 16> entries_;
};

inline constexpr CommandTable Xmap{{{
    {"source", 0x00},
    {"picture", 0x01},
    {"marker", 0x02},
    {"audio", 0x03},
    {"funcs", 0x04},
    {"umd", 0x05},
    {"display", 0x08},
    {"frame", 0x09},
    {"port", 0x0A},
    {"gpi", 0x0B},
    {"system", 0x0C},
    {"read", 0xFE},
    {"search", 0xFF},
    {"fpga_id", 0xF0},
    {"write_mac", 0xF1},
    {"read_mac", 0xF2},
}}};

// One request of the browser.
struct Req {
  std::string Cmd;              // "cmd": a name of Xmap
  std::int64_t DeviceId = 0;    // "deviceId"
  std::int64_t ScreenId = 0;    // "screenId": the screen number 1 << (n - 1)
  std::int64_t DeviceCode = 0;  // "deviceCode": sent on the serial line only
  std::string IP;               // "ip": the device's address on the LAN
  std::vector<std::int64_t> Data;  // "data": one byte per element

  bool operator==(const Req&) const = default;
};

struct DecodedReq {
  Req req;  // on failure: every member that did decode ("cmd", "deviceId" for the error reply)
  std::optional<std::string> error;
};

// Decodes one message of the browser. Member names are matched without regard
// to case, unknown members are ignored, absent or null members stay zero; a
// member of the wrong kind (a fraction or a text in "data", a text in
// "deviceId", ...) or text that is no JSON object fails with a readable error.
DecodedReq DecodeReq(std::string_view text);

enum class Transport { Serial, Lan };

// The request frame's record for `req`, with the type bytes of the transport
// and every number cut to its low 8 bits. Nothing when "cmd" is not in Xmap.
std::optional<lib::DataPack> ToDataPack(const Req& req, Transport transport);

// A failure given as a reply's message: the reply then has code 500 and the
// failure's text.
struct RespError {
  std::string text;

  bool operator==(const RespError&) const = default;
};

// One reply to the browser.
struct Resp {
  int Code = 0;  // 0 is written as 200
  // Empty text: the status text of the code is written.
  std::variant<std::string, RespError> Message;
  std::string Cmd;
  std::int64_t DeviceId = 0;
  std::int64_t ScreenId = 0;
  std::int64_t DeviceCode = 0;
  std::string IP;
  std::optional<std::vector<std::uint8_t>> Data;  // nothing is written as null

  // The compact JSON text with all eight members in their order, normalised
  // (code 0 -> 200, empty message -> status text, error -> 500 and its text).
  std::string JSON() const;

  // A copy with "cmd" and "deviceId" taken from `req`.
  Resp From(const Req& req) const;

  bool operator==(const Resp&) const = default;
};

// The reply whose only content is `text` as an error: code 500 once written,
// "data" null. Use From to add the failed request's "cmd" and "deviceId".
Resp ErrorResp(std::string text);

// The reply for a good reply frame; `ip` is the sender on the LAN, empty on the
// serial line. Nothing when the frame's command code has no name in Xmap.
std::optional<Resp> FromReply(const lib::DataPack& reply, std::string_view ip);

}  // namespace corvane::link
