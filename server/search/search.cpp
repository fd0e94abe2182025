/*
 * Derives one broadcast entry from each IPv4 address of each interface that is up, can broadcast
 * and is not loopback, then sends a search frame to every entry through the shared send queue.
 * BroadcastAddressesOf does the pure computation, GetBroadcastAddress feeds it the live listing,
 * and broadcast walks the entries in order, pausing after each datagram. Only a failed listing or
 * a closed send queue stops the search; failed sends are logged and the walk goes on.
 */
#include "search/search.h"

#include "lib/tuple_awaitable.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <optional>

namespace corvane::search {
using link::kDevicePort;
using link::Pack;
using link::SendQueue;
using link::SendOutcome;
using link::Via;

namespace net = boost::asio;
using boost::system::error_code;
using net::ip::udp;

namespace {
constexpr auto kPause = std::chrono::milliseconds(100);

using Quad = std::array<std::uint8_t, 4>;

// The 4 bytes of an IPv4 address, also one held as ::ffff:a.b.c.d.
std::optional<Quad> ipv4Bytes(const net::ip::address& ip) {
  if (ip.is_v4()) return ip.to_v4().to_bytes();
  // A mapped ::ffff:a.b.c.d yields a.b.c.d; any other IPv6 address has no IPv4 bytes, and the
  // caller skips it.
  if (ip.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, ip.to_v6()).to_bytes();
  return std::nullopt;
}

// The IPv4 part of a mask: a 4-byte mask as is, the last 4 bytes of a
// 16-byte one (the mask of a mapped address).
Quad maskBytes(const net::ip::address& mask) {
  if (mask.is_v4()) return mask.to_v4().to_bytes();
  auto bytes = mask.to_v6().to_bytes();
  return {bytes[12], bytes[13], bytes[14], bytes[15]};
}

std::string dotted(const Quad& q) { return fmt::format("{}.{}.{}.{}", q[0], q[1], q[2], q[3]); }

net::awaitable<void> pause() {
  net::steady_timer timer(co_await net::this_coro::executor, kPause);
  co_await timer.async_wait(tuple_awaitable);
}

}  // namespace

BroadcastAddresses BroadcastAddressesOf(const std::vector<NetIf>& interfaces) {
  BroadcastAddresses result;
  for (const NetIf& nif : interfaces) {
    if (!(nif.up && nif.broadcast && !nif.loopback)) continue;
    if (nif.addressesError) {
      // The entries gathered so far come back along with the error, so a caller may get a partial
      // list.
      result.second = nif.addressesError;
      return result;
    }
    for (const IfAddress& a : nif.addresses) {
      if (!a.mask) continue;
      auto ip = ipv4Bytes(a.ip);
      if (!ip) continue;
      Quad mask = maskBytes(*a.mask);
      Quad bcast, sub;
      for (std::size_t i = 0; i < 4; ++i) {
        bcast[i] = static_cast<std::uint8_t>((*ip)[i] | static_cast<std::uint8_t>(~mask[i]));
        sub[i] = static_cast<std::uint8_t>((*ip)[i] & mask[i]);
      }
      result.first.push_back(netInterface{net::ip::address_v4(*ip), net::ip::address_v4(bcast), dotted(sub),
                                          dotted(mask), nif.index, nif.name});
    }
  }
  return result;
}

BroadcastAddresses GetBroadcastAddress() {
  auto interfaces = ListInterfaces();
  if (!interfaces) return {{}, interfaces.error()};
  return BroadcastAddressesOf(*interfaces);
}

net::awaitable<error_code> broadcast(std::vector<std::uint8_t> frame, SendQueue& queue) {
  auto [entries, listError] = GetBroadcastAddress();
  if (listError) {
    zlog::Logger.Error(listError.message());
    co_return listError;
  }
  if (entries.empty()) zlog::Logger.Warn("search: no network interface can broadcast");
  for (const netInterface& entry : entries) {
    // Packs are named before they go into co_await: g++ 12 destroys a braced
    // temporary there twice.
    Pack limited{net::ip::address(kLimitedBroadcast), kDevicePort, frame};
    limited.Through = Via{entry.Index, entry.IPV4};
    SendOutcome limitedSent = co_await SendAndWait(queue, std::move(limited));
    // A queue error means the queue has been closed, so the search ends here and the remaining
    // entries are skipped.
    if (limitedSent.queue) co_return limitedSent.queue;
    co_await pause();
    Pack directed{net::ip::address(entry.IPv4bcast), kDevicePort, frame};
    SendOutcome directedSent = co_await SendAndWait(queue, std::move(directed));
    if (directedSent.queue) co_return directedSent.queue;
    if (limitedSent.send || directedSent.send) {
      // When both sends failed, only the limited broadcast's error is logged, so each entry yields
      // at most one warning.
      error_code failed = limitedSent.send ? limitedSent.send : directedSent.send;
      zlog::Logger.Warn("search: broadcast failed", {zlog::Str("IP", entry.IPV4.to_string()),
                                                     zlog::Str("Interface", entry.Name),
                                                     zlog::Str("Error", failed.message())});
    }
    co_await pause();
  }
  co_return error_code{};
}

}  // namespace corvane::search
