#include "route/search.h"

#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <optional>

namespace corvane::route {
namespace net = boost::asio;
using boost::system::error_code;
using net::ip::udp;

namespace {
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);
constexpr auto kPause = std::chrono::milliseconds(100);

using Quad = std::array<std::uint8_t, 4>;

// The 4 bytes of an IPv4 address, also one held as ::ffff:a.b.c.d.
std::optional<Quad> ipv4Bytes(const net::ip::address& ip) {
  if (ip.is_v4()) return ip.to_v4().to_bytes();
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

// One datagram from `from`:kLocalPort to `to`:kDevicePort on a socket of its
// own. False when the socket could not be set up (WARN) or the write failed
// (ERROR).
net::awaitable<bool> sendFrom(net::ip::address_v4 from, net::ip::address_v4 to, const std::vector<std::uint8_t>& frame) {
  udp::socket socket(co_await net::this_coro::executor);
  error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.set_option(net::socket_base::broadcast(true), ec);
  // No address reuse: a socket that shared the port could take device
  // replies away from the shared socket.
  if (!ec) socket.bind(udp::endpoint(from, kLocalPort), ec);
  if (ec) {
    zlog::Logger.Warn(ec.message());
    co_return false;
  }
  auto [sendEc, n] = co_await socket.async_send_to(net::buffer(frame), udp::endpoint(to, kDevicePort), tuple_awaitable);
  error_code ignored;
  socket.close(ignored);
  if (sendEc) {
    zlog::Logger.Error(sendEc.message());
    co_return false;
  }
  co_return true;
}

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
      result.first.push_back(
          netInterface{net::ip::address_v4(*ip), net::ip::address_v4(bcast), dotted(sub), dotted(mask)});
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
  // Packs are named before they go into co_await: g++ 12 destroys a braced
  // temporary there twice.
  Pack limited{net::ip::address(kLimitedBroadcast), kDevicePort, frame};
  if (error_code ec = co_await Enqueue(queue, std::move(limited))) co_return ec;
  for (const netInterface& entry : entries) {
    if (!co_await sendFrom(entry.IPV4, entry.IPv4bcast, frame)) {
      // The same broadcast from the shared socket instead.
      Pack directed{net::ip::address(entry.IPv4bcast), kDevicePort, frame};
      if (error_code ec = co_await Enqueue(queue, std::move(directed))) co_return ec;
    }
    co_await pause();
    co_await sendFrom(entry.IPV4, kLimitedBroadcast, frame);
    co_await pause();
  }
  co_return error_code{};
}

}  // namespace corvane::route
