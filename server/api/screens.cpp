#include "api/screens.h"

#include "lib/dotted_quad.h"
#include "lib/response.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace corvane::api {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// Any device at the address answers a request to this id.
constexpr std::int64_t kAnyDeviceId = 255;

struct Target {
  std::string ip;
  int screen = 0;  // 1 to 8
  std::int64_t ScreenId() const { return std::int64_t{1} << (screen - 1); }
  std::string Key() const { return ip + "/" + std::to_string(screen); }
};

// "<dotted quad>/screens/<1..8>"; nothing for any other rest.
std::optional<Target> parseTarget(std::string_view rest) {
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto ip = lib::ParseDottedQuad(rest.substr(0, slash));
  constexpr std::string_view kScreens = "screens/";
  auto tail = rest.substr(slash + 1);
  if (!ip || !tail.starts_with(kScreens)) return std::nullopt;
  tail.remove_prefix(kScreens.size());
  int screen = 0;
  const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), screen);
  if (ec != std::errc() || end != tail.data() + tail.size() || screen < 1 || screen > 8) return std::nullopt;
  return Target{ip->to_string(), screen};
}

std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

void reply(http::Context& ctx, int code, std::string message, std::optional<json::value> data = std::nullopt) {
  lib::Response{.Code = code, .Data = std::move(data), .Message = std::move(message)}.JSON(ctx);
}

// One read of a screen, taken apart by its device code's layout.
struct Reading {
  link::Resp resp;
  const device::CodeLayouts* code = nullptr;
  const device::ReplyForm* form = nullptr;
  json::object record;  // every field of the reply
  std::map<std::string, device::PlainField> plain;
  std::string readAt;
};

enum class ReadOutcome { Ok, NoAnswer, UnknownLayout };

net::awaitable<ReadOutcome> readScreen(Link& link, const device::Layouts& layouts, const Target& target,
                                       std::int64_t deviceId, const ScreenTiming& timing, Reading& out) {
  link::Req req{.Cmd = "read", .DeviceId = deviceId, .ScreenId = target.ScreenId(), .IP = target.ip};
  std::optional<link::Resp> resp;
  for (int i = 0; i < timing.readAttempts && !resp; ++i) resp = co_await link.Ask(req, timing.readTimeout);
  if (!resp) co_return ReadOutcome::NoAnswer;
  out.readAt = utcNow();
  out.resp = std::move(*resp);
  out.code = layouts.Code(static_cast<int>(out.resp.DeviceCode));
  const auto& data = out.resp.Data ? *out.resp.Data : std::vector<std::uint8_t>{};
  out.form = out.code ? out.code->FormFor(data.size()) : nullptr;
  if (!out.form) co_return ReadOutcome::UnknownLayout;
  out.record = device::ReadFields(*out.form, data);
  out.plain = device::PlainFields(*out.code, *out.form);
  co_return ReadOutcome::Ok;
}

json::object describe(const Target& target, const Reading& r) {
  json::object fields;
  for (const auto& [name, f] : r.plain)
    if (const auto* v = r.record.if_contains(name)) fields[name] = *v;
  return json::object{{"identity", target.ip},
                      {"screen", target.screen},
                      {"deviceId", r.resp.DeviceId},
                      {"deviceCode", r.resp.DeviceCode},
                      {"readAt", r.readAt},
                      {"fields", std::move(fields)}};
}

// Answers a failed read; true when there was one.
bool answerFailedRead(http::Context& ctx, ReadOutcome outcome, const Target& target, const Reading& r) {
  switch (outcome) {
    case ReadOutcome::Ok:
      return false;
    case ReadOutcome::NoAnswer:
      reply(ctx, 504, fmt::format("no answer from {} screen {}", target.ip, target.screen));
      return true;
    case ReadOutcome::UnknownLayout:
      reply(ctx, 502,
            fmt::format("{} screen {} answered with {} values for device code {}, a layout not known here", target.ip,
                        target.screen, r.resp.Data ? r.resp.Data->size() : 0, r.resp.DeviceCode));
      return true;
  }
  return false;
}

// A whole number from JSON, or nothing (fractions, texts, booleans, null).
std::optional<std::int64_t> wholeNumber(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) return v.get_uint64() > 0xffffffffu ? std::optional<std::int64_t>(0x100000000) : std::optional<std::int64_t>(v.get_uint64());
  if (v.is_double() && std::isfinite(v.get_double()) && std::trunc(v.get_double()) == v.get_double() &&
      std::abs(v.get_double()) < 1e15)
    return static_cast<std::int64_t>(v.get_double());
  return std::nullopt;
}

}  // namespace

http::ParamHandler GetScreenHandler(std::shared_ptr<Link> link, const device::Layouts& layouts, ScreenTiming timing) {
  return [link, &layouts, timing](http::Context& ctx, std::string rest) -> net::awaitable<void> {
    const auto target = parseTarget(rest);
    if (!target) {
      lib::WriteHttpError(ctx, 404);
      co_return;
    }
    auto turn = co_await link->Hold(target->Key());
    Reading r;
    const auto outcome = co_await readScreen(*link, layouts, *target, kAnyDeviceId, timing, r);
    if (answerFailedRead(ctx, outcome, *target, r)) co_return;
    reply(ctx, 200, "", describe(*target, r));
  };
}

http::ParamHandler PatchScreenHandler(std::shared_ptr<Link> link, const device::Layouts& layouts, ScreenTiming timing) {
  return [link, &layouts, timing](http::Context& ctx, std::string rest) -> net::awaitable<void> {
    const auto target = parseTarget(rest);
    if (!target) {
      lib::WriteHttpError(ctx, 404);
      co_return;
    }
    boost::system::error_code ec;
    const auto body = json::parse(ctx.req.body(), ec);
    if (ec || !body.is_object() || body.as_object().empty()) {
      reply(ctx, 400, "the body must be a JSON object of field names and values, e.g. {\"FalseColor\": 1}");
      co_return;
    }
    const auto& changes = body.as_object();

    auto turn = co_await link->Hold(target->Key());
    Reading before;
    const auto outcome = co_await readScreen(*link, layouts, *target, kAnyDeviceId, timing, before);
    if (answerFailedRead(ctx, outcome, *target, before)) co_return;

    // Every field is checked before anything is written.
    std::vector<std::string> refusals;
    json::object record = before.record;
    for (const auto& [name, value] : changes) {
      const auto it = before.plain.find(name);
      if (it == before.plain.end()) {
        refusals.push_back(fmt::format("field \"{}\": not a setting of device code {} offered here",
                                       std::string_view(name), before.resp.DeviceCode));
        continue;
      }
      const auto n = wholeNumber(value);
      if (!n || *n < 0 || *n > it->second.max) {
        refusals.push_back(fmt::format("field \"{}\": {} is not a whole number from 0 to {}", std::string_view(name),
                                       json::serialize(value), it->second.max));
        continue;
      }
      record[name] = *n;
    }
    if (!refusals.empty()) {
      std::string message = refusals.front();
      for (std::size_t i = 1; i < refusals.size(); ++i) message += "; " + refusals[i];
      reply(ctx, 400, std::move(message));
      co_return;
    }
    for (const auto& name : before.code->momentary) record[name] = 0;

    // Each command that carries a named field, once, in the order of the
    // fields; a command whose bytes would not change is not sent.
    std::vector<std::string> cmds;
    for (const auto& [name, value] : changes) {
      const auto& cmd = before.plain.at(name).cmds.front();
      if (std::find(cmds.begin(), cmds.end(), cmd) == cmds.end()) cmds.push_back(cmd);
    }
    json::array written;
    for (const auto& cmd : cmds) {
      const auto& payload = before.form->writes.at(cmd);
      const auto bytes = device::WritePayload(payload, record);
      if (bytes == device::WritePayload(payload, before.record)) continue;
      link::Req req{.Cmd = cmd, .DeviceId = before.resp.DeviceId, .ScreenId = target->ScreenId(), .IP = target->ip};
      req.Data.assign(bytes.begin(), bytes.end());
      if (!co_await link->Send(std::move(req))) {
        reply(ctx, 503, "the LAN link is down");
        co_return;
      }
      written.emplace_back(cmd);
    }

    Reading after;
    const auto again = co_await readScreen(*link, layouts, *target, before.resp.DeviceId, timing, after);
    if (again == ReadOutcome::NoAnswer) {
      reply(ctx, 504,
            fmt::format("{} screen {} was written but gave no answer to the read back", target->ip, target->screen));
      co_return;
    }
    if (answerFailedRead(ctx, again, *target, after)) co_return;
    auto out = describe(*target, after);
    out["written"] = std::move(written);
    reply(ctx, 200, "", std::move(out));
  };
}

namespace {

constexpr std::string_view kOpenApi = R"({
  "openapi": "3.0.3",
  "info": {"title": "Corvane control API", "version": "1",
    "description": "Reads and changes the settings of monitors on the LAN by field name. Scripts and controllers send no Origin; a page of another site is refused (403)."},
  "paths": {
    "/api/v1/devices/{identity}/screens/{screen}": {
      "parameters": [
        {"name": "identity", "in": "path", "required": true, "description": "the monitor's IPv4 address", "schema": {"type": "string"}},
        {"name": "screen", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1, "maximum": 8}}
      ],
      "get": {
        "summary": "Read the screen now",
        "responses": {
          "200": {"description": "fields by name and the time of the read", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/ScreenAnswer"}}}},
          "404": {"description": "no such path"},
          "502": {"description": "the reply's layout is not known"},
          "504": {"description": "the monitor did not answer"}
        }
      },
      "patch": {
        "summary": "Change the named fields: read, write the commands that carry them, read back",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "minProperties": 1, "additionalProperties": {"type": "integer", "minimum": 0}}, "example": {"FalseColor": 1, "Brightness": 60}}}},
        "responses": {
          "200": {"description": "the values read back, and the commands written", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/ScreenAnswer"}}}},
          "400": {"description": "a field unknown, left out or out of range (named in the message); nothing written"},
          "403": {"description": "a page of another site"},
          "502": {"description": "the reply's layout is not known"},
          "503": {"description": "the LAN link is down"},
          "504": {"description": "no answer to the first read (nothing written) or to the read back"}
        }
      }
    }
  },
  "components": {"schemas": {"ScreenAnswer": {"type": "object", "properties": {
    "message": {"type": "string"},
    "data": {"type": "object", "properties": {
      "identity": {"type": "string"}, "screen": {"type": "integer"}, "deviceId": {"type": "integer"},
      "deviceCode": {"type": "integer"}, "readAt": {"type": "string", "format": "date-time"},
      "fields": {"type": "object", "additionalProperties": {"type": "integer"}},
      "written": {"type": "array", "items": {"type": "string"}}}}}}}}
}
)";

}  // namespace

http::Handler OpenApiHandler() {
  return [](http::Context& ctx) -> net::awaitable<void> {
    ctx.res.result(200);
    ctx.res.set(boost::beast::http::field::content_type, "application/json");
    ctx.staticBody = kOpenApi;
    co_return;
  };
}

}  // namespace corvane::api
