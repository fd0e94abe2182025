/*
 * Gives the screen handlers and the preset check one way to read a screen and report it.
 * ReadScreen sends a read through Link::Ask, retrying until a reply comes or the attempts run out.
 * It then finds the device code's layouts and the reply form that fits the payload length, and
 * decodes the fields. Describe turns a good Reading into the API's JSON, Reply wraps answers in
 * the shared envelope, and UtcNow stamps each read.
 */
#include "api/reading.h"

#include "lib/response.h"

#include <fmt/format.h>

#include <vector>

namespace corvane::api {

namespace net = boost::asio;
namespace json = boost::json;

std::string UtcNow() {
  using namespace std::chrono;
  // Truncating to milliseconds first makes the subseconds below a count of milliseconds, which
  // fills the {:03} slot.
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  // now - day is the time since midnight UTC, which hh_mm_ss splits into hours, minutes, seconds
  // and milliseconds.
  const hh_mm_ss time{now - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

void Reply(http::Context& ctx, int code, std::string message, std::optional<json::value> data) {
  lib::Response{.Code = code, .Data = std::move(data), .Message = std::move(message)}.JSON(ctx);
}

net::awaitable<ReadOutcome> ReadScreen(Link& link, const device::Layouts& layouts, const Target& target,
                                       std::int64_t deviceId, const ScreenTiming& timing, Reading& out) {
  link::Req req{.Cmd = "read", .DeviceId = deviceId, .ScreenId = target.ScreenId(), .IP = target.ip};
  std::optional<link::Resp> resp;
  // Each attempt is a full Ask with its own timeout, so with the defaults of 2 attempts and 800 ms
  // a silent screen costs up to 1.6 s.
  for (int i = 0; i < timing.readAttempts && !resp; ++i) resp = co_await link.Ask(req, timing.readTimeout);
  if (!resp) co_return ReadOutcome::NoAnswer;
  // The stamp marks when the reply was taken, after any retries.
  out.readAt = UtcNow();
  out.resp = std::move(*resp);
  out.code = layouts.Code(static_cast<int>(out.resp.DeviceCode));
  // A reply without data counts as an empty payload, so it can only match a form for zero values.
  const auto& data = out.resp.Data ? *out.resp.Data : std::vector<std::uint8_t>{};
  // The form is picked by the number of values in the payload. An unknown device code, or a length
  // no form of that code expects, both give UnknownLayout.
  out.form = out.code ? out.code->FormFor(data.size()) : nullptr;
  if (!out.form) co_return ReadOutcome::UnknownLayout;
  out.record = device::ReadFields(*out.form, data);
  out.plain = device::PlainFields(*out.code, *out.form);
  co_return ReadOutcome::Ok;
}

json::object Describe(const Target& target, const Reading& r) {
  json::object fields;
  // Only the offered fields that the decoded record really holds are listed; other fields of the
  // record stay out of the answer.
  for (const auto& [name, f] : r.plain)
    if (const auto* v = r.record.if_contains(name)) fields[name] = *v;
  return json::object{{"identity", target.ip},
                      {"screen", target.screen},
                      {"deviceId", r.resp.DeviceId},
                      {"deviceCode", r.resp.DeviceCode},
                      {"readAt", r.readAt},
                      {"fields", std::move(fields)}};
}

}  // namespace corvane::api
