/*
 * Checks a stored preset against monitors: a path "<name>/check" names the preset, and the JSON
 * body lists targets, each a dotted IPv4 identity and a screen from 1 to 8. The handler fills one
 * CheckRun shared by every task and groups the targets by address. RunTogether then runs one
 * checkMonitor per address, at most kCheckMonitorsAtOnce at a time. Each task reads its screens
 * one after another and writes each result into the slot of its target index, so the reply keeps
 * the listed order.
 */
#include "api/check.h"

#include "api/together.h"
#include "lib/dotted_quad.h"
#include "lib/response.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::api {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kCheckSuffix = "/check";

// The targets of a check body, or why it is none.
std::variant<std::vector<Target>, std::string> checkTargetsOf(std::string_view body) {
  // This text is the whole error for a bad or empty list, and the tail of the error for an item
  // lacking identity or screen.
  const std::string shape =
      "the body must be a JSON object with \"targets\": a list of {\"identity\": \"10.0.0.3\", \"screen\": 1}";
  boost::system::error_code ec;
  const auto doc = json::parse(body, ec);
  // A parse error, a root that is not an object and a missing "targets" all leave list null, and
  // so give the same shape error.
  const auto* list = ec || !doc.is_object() ? nullptr : doc.as_object().if_contains("targets");
  if (!list || !list->is_array() || list->as_array().empty()) return shape;
  const auto& items = list->as_array();
  if (items.size() > kCheckTargetsMax)
    return fmt::format("a check lists at most {} targets, this one {}", kCheckTargetsMax, items.size());
  std::vector<Target> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* item = items[i].if_object();
    const auto* identity = item ? item->if_contains("identity") : nullptr;
    const auto* screen = item ? item->if_contains("screen") : nullptr;
    // The first bad item ends the parse, named by its index, as in "targets[2]: ...".
    if (!identity || !screen) return fmt::format("targets[{}]: {}", i, shape);
    const auto ip = identity->is_string() ? lib::ParseDottedQuad(identity->as_string()) : std::nullopt;
    if (!ip)
      return fmt::format("targets[{}].identity: {} is not a monitor's dotted IPv4 address", i,
                         json::serialize(*identity));
    // Only a JSON integer passes: 1.0 parses as a double and "1" as a string, so both fail
    // is_int64.
    if (!screen->is_int64() || screen->as_int64() < 1 || screen->as_int64() > 8)
      return fmt::format("targets[{}].screen: {} is not a screen number from 1 to 8", i, json::serialize(*screen));
    // The address is stored in the form to_string gives, and that string is what groups the
    // targets by monitor below.
    out.push_back(Target{ip->to_string(), static_cast<int>(screen->as_int64())});
  }
  return out;
}

// The plain fields of every form of a code: the fields the API offers for it.
std::set<std::string> offeredFields(const device::CodeLayouts& code) {
  // The union over all forms, so a field offered by any form of the code counts.
  std::set<std::string> out;
  for (const auto& form : code.forms)
    for (const auto& [name, field] : device::PlainFields(code, form)) out.insert(name);
  return out;
}

struct CheckRun {
  std::shared_ptr<Link> link;
  const device::Layouts* layouts = nullptr;
  ScreenTiming timing;
  std::int64_t deviceCode = 0;
  std::vector<std::pair<std::string, std::int64_t>> compared;  // the preset's offered fields and values
  std::vector<Target> targets;
  std::vector<std::vector<std::size_t>> monitors;  // target indexes per monitor, in the order listed
  std::vector<json::object> results;               // one per target
};

// Outcomes are decided in order. noAnswer carries only identity and screen. A reply with another
// device code is otherCode even when its layout is unknown. Fields are compared only after both
// tests pass.
json::object checkOne(const CheckRun& run, const Target& target, ReadOutcome outcome, const Reading& r) {
  json::object out{{"identity", target.ip}, {"screen", target.screen}};
  if (outcome == ReadOutcome::NoAnswer) {
    out["outcome"] = "noAnswer";
    return out;
  }
  out["deviceId"] = r.resp.DeviceId;
  out["deviceCode"] = r.resp.DeviceCode;
  out["readAt"] = r.readAt;
  if (r.resp.DeviceCode != run.deviceCode) {
    out["outcome"] = "otherCode";
    return out;
  }
  if (outcome == ReadOutcome::UnknownLayout) {
    out["outcome"] = "unknownLayout";
    return out;
  }
  json::array differences;
  for (const auto& [name, want] : run.compared) {
    // A field counts as read only when it is both in r.plain and in r.record. Otherwise the
    // difference shows "monitor": null.
    const auto* got = r.plain.contains(name) ? r.record.if_contains(name) : nullptr;
    // A field of another layout of the code (code 2's other level meter) is
    // a difference with nothing read for it.
    if (got && got->is_number() && got->to_number<std::int64_t>() == want) continue;
    differences.push_back(json::object{{"field", name}, {"preset", want}, {"monitor", got ? *got : json::value()}});
  }
  // With nothing to compare, differences stays empty and the outcome is "matches".
  out["outcome"] = differences.empty() ? "matches" : "differs";
  out["differences"] = std::move(differences);
  return out;
}

// Each target gets a fresh Reading, and its read is awaited while the turn from Hold is alive.
// Distinct tasks write distinct results slots, because every target index belongs to one monitor.
net::awaitable<void> checkMonitor(std::shared_ptr<CheckRun> run, std::size_t monitor) {
  for (const std::size_t i : run->monitors[monitor]) {
    const Target& target = run->targets[i];
    auto turn = co_await run->link->Hold(target.Key());
    Reading r;
    const auto outcome = co_await ReadScreen(*run->link, *run->layouts, target, kAnyDeviceId, run->timing, r);
    run->results[i] = checkOne(*run, target, outcome, r);
  }
}

}  // namespace

http::ParamHandler CheckPresetHandler(std::shared_ptr<Link> link, const device::Layouts& layouts,
                                      std::shared_ptr<store::PresetStore> presets, ScreenTiming timing) {
  return [link, &layouts, presets, timing](http::Context& ctx, std::string rest) -> net::awaitable<void> {
    // A bare "/check" with no name before it is a 404, as is any path not ending in "/check".
    if (!rest.ends_with(kCheckSuffix) || rest.size() == kCheckSuffix.size()) {
      lib::WriteHttpError(ctx, 404);
      co_return;
    }
    const std::string rawName = rest.substr(0, rest.size() - kCheckSuffix.size());
    // The raw name must hold no '/'. It is then percent-decoded, so "a%20b/check" names "a b", and
    // a failed decoding is a 404.
    const auto name = rawName.find('/') == std::string::npos ? http::UrlDecode(rawName, false) : std::nullopt;
    if (!name) {
      lib::WriteHttpError(ctx, 404);
      co_return;
    }
    std::optional<json::object> preset;
    // The loop does not stop at a match, so if several presets share the name, the last one listed
    // is used.
    for (const auto& p : presets->List())
      if (p.as_object().at("name").as_string() == *name) preset = p.as_object();
    if (!preset) {
      Reply(ctx, 404, fmt::format("no preset named \"{}\"", *name));
      co_return;
    }
    auto targets = checkTargetsOf(ctx.req.body());
    if (const auto* why = std::get_if<std::string>(&targets)) {
      Reply(ctx, 400, *why);
      co_return;
    }

    auto run = std::make_shared<CheckRun>();
    run->link = link;
    run->layouts = &layouts;
    run->timing = timing;
    run->deviceCode = preset->at("deviceCode").to_number<std::int64_t>();
    run->targets = std::move(std::get<std::vector<Target>>(targets));
    run->results.resize(run->targets.size());
    // Addresses get monitor indexes in order of first appearance: targets A screen 1, B screen 1
    // and A screen 2 give monitors [[0, 2], [1]].
    std::map<std::string, std::size_t> monitorOf;
    for (std::size_t i = 0; i < run->targets.size(); ++i) {
      const auto [it, added] = monitorOf.try_emplace(run->targets[i].ip, run->monitors.size());
      if (added) run->monitors.emplace_back();
      run->monitors[it->second].push_back(i);
    }
    const auto* code = layouts.Code(static_cast<int>(run->deviceCode));
    // For a code the layouts do not know, nothing is offered, so every preset field lands in
    // notCompared.
    const auto offered = code ? offeredFields(*code) : std::set<std::string>{};
    json::array notCompared;
    for (const auto& [field, value] : preset->at("fields").as_object()) {
      const std::string fieldName(field);
      if (offered.contains(fieldName) && value.is_number())
        run->compared.emplace_back(fieldName, value.to_number<std::int64_t>());
      else
        notCompared.emplace_back(fieldName);
    }

    // Named, not a temporary inside co_await: g++ 12 destroys such a
    // temporary twice.
    std::function<net::awaitable<void>(std::size_t)> task = [run](std::size_t m) { return checkMonitor(run, m); };
    co_await RunTogether(run->monitors.size(), kCheckMonitorsAtOnce, std::move(task));

    // The results are read only after RunTogether has returned. compared lists the field names in
    // the preset's order.
    json::array compared;
    for (const auto& [field, value] : run->compared) compared.emplace_back(field);
    json::array results;
    for (auto& r : run->results) results.emplace_back(std::move(r));
    Reply(ctx, 200, "",
          json::object{{"preset", *name},
                       {"deviceCode", run->deviceCode},
                       {"compared", std::move(compared)},
                       {"notCompared", std::move(notCompared)},
                       {"targets", std::move(results)}});
  };
}

}  // namespace corvane::api
