#include "api/devices.h"

#include "api/reading.h"
#include "api/together.h"
#include "lib/dotted_quad.h"
#include "lib/tuple_awaitable.h"
#include "search/search.h"

#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <map>
#include <vector>

namespace corvane::api {

namespace net = boost::asio;
namespace json = boost::json;
using net::ip::address_v4;

namespace {

// The turn of Link::Hold that the searches share.
constexpr const char* kSearchTurn = "search";

// Which senders of a search reply belong to the search.
struct SearchScope {
  std::uint32_t network = 0;
  std::uint32_t mask = 0;  // 0: every sender
  bool single = false;     // one address: the search ends at its answer

  bool Holds(address_v4 ip) const { return (ip.to_uint() & mask) == network; }
};

// A broadcast address stands for its subnet: the subnet of one of our
// interfaces whose broadcast address it is, else the block its trailing one
// bits span when they fill at least the last byte (10.0.0.255: 10.0.0.0/24).
// Any other address stands for itself alone.
SearchScope searchScopeOf(std::optional<address_v4> address) {
  if (!address) return {};
  const std::uint32_t a = address->to_uint();
  if (a == 0xffffffffu) return {};
  for (const auto& entry : search::GetBroadcastAddress().first) {
    if (entry.IPv4bcast != *address) continue;
    if (auto mask = lib::ParseDottedQuad(entry.Mask)) return {a & mask->to_uint(), mask->to_uint(), false};
  }
  const int ones = std::countr_one(a);
  if (ones >= 8) {
    const std::uint32_t mask = ~((std::uint32_t{1} << ones) - 1);
    return {a & mask, mask, false};
  }
  return {a, 0xffffffffu, true};
}

struct Found {
  address_v4 ip;
  std::int64_t deviceId = 0;
  std::int64_t deviceCode = 0;
  std::vector<int> screens;
};

struct SearchRun {
  SearchRun(const net::any_io_executor& executor, SearchScope scope) : scope(scope), ended(executor) {}
  SearchScope scope;
  std::map<std::uint32_t, Found> found;  // by address: ordered, and one entry per monitor
  net::steady_timer ended;
};

// Reads each of the 8 possible screens of `device` at once; the ones that
// answer are its screens.
net::awaitable<void> findScreens(std::shared_ptr<Link> link, Found& device, std::chrono::milliseconds timeout) {
  auto answered = std::make_shared<std::array<bool, 8>>();
  // Named, not a temporary inside co_await: g++ 12 destroys such a temporary
  // twice.
  std::function<net::awaitable<void>(std::size_t)> probe =
      [link, ip = device.ip.to_string(), deviceId = device.deviceId, answered,
       timeout](std::size_t i) -> net::awaitable<void> {
    const Target target{ip, static_cast<int>(i) + 1};
    auto turn = co_await link->Hold(target.Key());
    link::Req req{.Cmd = "read", .DeviceId = deviceId, .ScreenId = target.ScreenId(), .IP = target.ip};
    (*answered)[i] = (co_await link->Ask(req, timeout)).has_value();
  };
  co_await RunTogether(8, 8, std::move(probe));
  for (int i = 0; i < 8; ++i)
    if ((*answered)[i]) device.screens.push_back(i + 1);
}

}  // namespace

http::Handler SearchHandler(std::shared_ptr<Link> link, std::shared_ptr<store::StorageST> labels, SearchTiming timing) {
  return [link, labels, timing](http::Context& ctx) -> net::awaitable<void> {
    std::optional<address_v4> address;
    if (ctx.HasQueryKey("address")) {
      const std::string text = ctx.QueryParam("address");
      address = lib::ParseDottedQuad(text);
      if (!address || address->is_unspecified()) {
        Reply(ctx, 400,
              fmt::format("address must be a dotted IPv4 address such as 10.0.0.3, or a subnet's broadcast address "
                          "such as 10.0.0.255; \"{}\" is none",
                          text));
        co_return;
      }
    }

    auto turn = co_await link->Hold(kSearchTurn);
    auto run = std::make_shared<SearchRun>(co_await net::this_coro::executor, searchScopeOf(address));
    auto listening = link->Listen([run](const link::Resp& resp) {
      const auto ip = lib::ParseDottedQuad(resp.IP);
      if (resp.Cmd != "search" || !ip || !run->scope.Holds(*ip)) return;
      run->found.try_emplace(ip->to_uint(), Found{*ip, resp.DeviceId, resp.DeviceCode, {}});
      if (run->scope.single) run->ended.cancel();
    });

    // The pages' search frame: any device id, no screen.
    const link::Req req{.Cmd = "search", .DeviceId = kAnyDeviceId, .ScreenId = 0,
                         .IP = address ? address->to_string() : std::string()};
    run->ended.expires_after(timing.window);
    bool sent = true;
    if (address) {
      sent = co_await link->Send(req);
    } else {
      const auto ec = co_await link->Broadcast(req);
      sent = ec != net::experimental::error::channel_closed && ec != net::experimental::error::channel_cancelled;
    }
    if (!sent) {
      Reply(ctx, 503, "the LAN link is down");
      co_return;
    }
    if (!(run->scope.single && !run->found.empty())) co_await run->ended.async_wait(tuple_awaitable);
    listening.reset();

    std::vector<Found*> devices;
    for (auto& [key, device] : run->found) devices.push_back(&device);
    std::function<net::awaitable<void>(std::size_t)> probe = [run, link, devices,
                                                               timeout = timing.screenTimeout](std::size_t i) {
      return findScreens(link, *devices[i], timeout);
    };
    co_await RunTogether(devices.size(), kSearchProbesAtOnce, std::move(probe));

    const auto names = labels->Labels();
    json::array out;
    for (const Found* d : devices) {
      const std::string ip = d->ip.to_string();
      const auto label = names.find(ip);
      out.push_back(json::object{{"identity", ip},
                                 {"address", ip},
                                 {"deviceId", d->deviceId},
                                 {"deviceCode", d->deviceCode},
                                 {"screens", d->screens.size()},
                                 {"screenNumbers", json::value_from(d->screens)},
                                 {"label", label == names.end() ? std::string() : label->second}});
    }
    Reply(ctx, 200, "", json::value(std::move(out)));
  };
}

}  // namespace corvane::api
