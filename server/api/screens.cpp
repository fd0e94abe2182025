/*
 * Serves GET and PATCH of one screen at a path of the form address/screens/n. GET holds the
 * screen's turn, reads it and describes it. PATCH holds the turn from its first read through the
 * writes to the read back, so no other request for that screen runs in between. It refuses the
 * whole body if any field fails, builds each command's payload from the first read with the
 * changes applied, sends only the payloads that differ, and answers with the values read back.
 */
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
  // The address is rewritten from its parsed form, so Target.ip and the turn key take one spelling
  // per address.
  return Target{ip->to_string(), screen};
}

// Answers a failed read; true when there was one.
bool answerFailedRead(http::Context& ctx, ReadOutcome outcome, const Target& target, const Reading& r) {
  switch (outcome) {
    case ReadOutcome::Ok:
      return false;
    case ReadOutcome::NoAnswer:
      Reply(ctx, 504, fmt::format("no answer from {} screen {}", target.ip, target.screen));
      return true;
    case ReadOutcome::UnknownLayout:
      Reply(ctx, 502,
            fmt::format("{} screen {} answered with {} values for device code {}, a layout not known here", target.ip,
                        target.screen, r.resp.Data ? r.resp.Data->size() : 0, r.resp.DeviceCode));
      return true;
  }
  return false;
}

// A whole number from JSON, or nothing (fractions, texts, booleans, null).
std::optional<std::int64_t> wholeNumber(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  // A uint64 above 0xffffffff becomes 0x100000000, which fits in int64 and is then judged by the
  // field's maximum like any other number.
  if (v.is_uint64()) return v.get_uint64() > 0xffffffffu ? std::optional<std::int64_t>(0x100000000) : std::optional<std::int64_t>(v.get_uint64());
  // Whole-valued doubles such as 60.0 count as numbers; the 1e15 bound keeps the cast within
  // int64.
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
    // The first read goes to kAnyDeviceId, so any device at the address answers.
    const auto outcome = co_await ReadScreen(*link, layouts, *target, kAnyDeviceId, timing, r);
    if (answerFailedRead(ctx, outcome, *target, r)) co_return;
    Reply(ctx, 200, "", Describe(*target, r));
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
    // An empty object is refused here, before the screen's turn is taken and before anything is
    // read.
    if (ec || !body.is_object() || body.as_object().empty()) {
      Reply(ctx, 400, "the body must be a JSON object of field names and values, e.g. {\"FalseColor\": 1}");
      co_return;
    }
    const auto& changes = body.as_object();

    auto turn = co_await link->Hold(target->Key());
    Reading before;
    const auto outcome = co_await ReadScreen(*link, layouts, *target, kAnyDeviceId, timing, before);
    if (answerFailedRead(ctx, outcome, *target, before)) co_return;

    // Every field is checked before anything is written.
    std::vector<std::string> refusals;
    // Starts from every field as read, so a command's payload keeps the current values of fields
    // the body leaves out.
    json::object record = before.record;
    for (const auto& [name, value] : changes) {
      const auto it = before.plain.find(name);
      if (it == before.plain.end()) {
        refusals.push_back(fmt::format("field \"{}\": not a setting of device code {} offered here",
                                       std::string_view(name), before.resp.DeviceCode));
        continue;
      }
      const auto n = wholeNumber(value);
      // Negative values and values above the field's max are refused, as well as anything that is
      // not a whole number.
      if (!n || *n < 0 || *n > it->second.max) {
        refusals.push_back(fmt::format("field \"{}\": {} is not a whole number from 0 to {}", std::string_view(name),
                                       json::serialize(value), it->second.max));
        continue;
      }
      record[name] = *n;
    }
    if (!refusals.empty()) {
      // All refusals are joined with "; " so one answer names every bad field; nothing has been
      // sent at this point.
      std::string message = refusals.front();
      for (std::size_t i = 1; i < refusals.size(); ++i) message += "; " + refusals[i];
      Reply(ctx, 400, std::move(message));
      co_return;
    }
    // Momentary fields are zeroed in the record to be written, whatever the read showed.
    for (const auto& name : before.code->momentary) record[name] = 0;

    // Each command that carries a named field, once, in the order of the
    // fields; a command whose bytes would not change is not sent.
    std::vector<std::string> cmds;
    for (const auto& [name, value] : changes) {
      // Only a field's first command is used. Two fields that share a command send it once, in the
      // order the first of them appears in the body.
      const auto& cmd = before.plain.at(name).cmds.front();
      if (std::find(cmds.begin(), cmds.end(), cmd) == cmds.end()) cmds.push_back(cmd);
    }
    json::array written;
    for (const auto& cmd : cmds) {
      const auto& payload = before.form->writes.at(cmd);
      const auto bytes = device::WritePayload(payload, record);
      // A command whose payload built from the new record equals the one built from the read is
      // left out of "written".
      if (bytes == device::WritePayload(payload, before.record)) continue;
      // Writes and the read back address the device id that answered the first read rather than
      // kAnyDeviceId.
      link::Req req{.Cmd = cmd, .DeviceId = before.resp.DeviceId, .ScreenId = target->ScreenId(), .IP = target->ip};
      req.Data.assign(bytes.begin(), bytes.end());
      // A failed send ends the request at once; commands already sent stay written, though
      // "written" is not returned.
      if (!co_await link->Send(std::move(req))) {
        Reply(ctx, 503, "the LAN link is down");
        co_return;
      }
      written.emplace_back(cmd);
    }

    Reading after;
    const auto again = co_await ReadScreen(*link, layouts, *target, before.resp.DeviceId, timing, after);
    // No answer here gets its own message because commands may already have been written, unlike a
    // failed first read.
    if (again == ReadOutcome::NoAnswer) {
      Reply(ctx, 504,
            fmt::format("{} screen {} was written but gave no answer to the read back", target->ip, target->screen));
      co_return;
    }
    // An unknown layout on the read back still answers 502 through answerFailedRead.
    if (answerFailedRead(ctx, again, *target, after)) co_return;
    auto out = Describe(*target, after);
    // Lists the commands actually sent, in order; it is empty when every payload was already what
    // the screen held.
    out["written"] = std::move(written);
    Reply(ctx, 200, "", std::move(out));
  };
}

}  // namespace corvane::api
