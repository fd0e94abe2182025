// One read of a monitor's screen over the API's link, taken apart by field
// name with the layouts of its device code: what GET of a screen, PATCH and
// the check against a preset share.
#pragma once

#include "api/link.h"
#include "device/layouts.h"
#include "http/context.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane::api {

// Any device at the address answers a request to this id.
inline constexpr std::int64_t kAnyDeviceId = 255;

struct ScreenTiming {
  // How long a read waits for its reply, and how often it is sent in all.
  std::chrono::milliseconds readTimeout{800};
  int readAttempts = 2;
};

struct Target {
  std::string ip;
  int screen = 0;  // 1 to 8
  std::int64_t ScreenId() const { return std::int64_t{1} << (screen - 1); }
  // The key under which Link::Hold serves one request to the screen at a time.
  std::string Key() const { return ip + "/" + std::to_string(screen); }
};

struct Reading {
  link::Resp resp;
  const device::CodeLayouts* code = nullptr;
  const device::ReplyForm* form = nullptr;
  boost::json::object record;  // every field of the reply
  std::map<std::string, device::PlainField> plain;
  std::string readAt;  // UTC, milliseconds
};

enum class ReadOutcome { Ok, NoAnswer, UnknownLayout };

// Reads the screen now (timing.readAttempts sends at most). The caller holds
// the screen's turn.
boost::asio::awaitable<ReadOutcome> ReadScreen(Link& link, const device::Layouts& layouts, const Target& target,
                                               std::int64_t deviceId, const ScreenTiming& timing, Reading& out);

// {"identity", "screen", "deviceId", "deviceCode", "readAt", "fields"}: the
// offered fields of a good reading by name.
boost::json::object Describe(const Target& target, const Reading& r);

// The envelope {"data", "message"} with `code` as the status.
void Reply(http::Context& ctx, int code, std::string message, std::optional<boost::json::value> data = std::nullopt);

// The time now as 2026-12-17T18:40:12.431Z.
std::string UtcNow();

}  // namespace corvane::api
