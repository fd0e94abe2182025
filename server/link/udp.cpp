// The shared UDP socket of the LAN link and its two tasks.
#include "link/lan.h"

#include "config/console_wait.h"
#include "lib/error_text.h"
#include "lib/tuple_awaitable.h"
#include "link/udp_port.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace corvane::link {
namespace net = boost::asio;
using boost::system::error_code;
using net::ip::udp;

namespace {
// Device replies are far shorter; a longer datagram is cut to this size.
constexpr std::size_t kReceiveBufferSize = 1024;

void logFailure(std::string_view call, std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    zlog::Logger.Error(ex.what(), {zlog::Str("Call", call)});
  }
}

// Reads datagrams and hands a copy of each to every /lan page. A read error
// ends the LAN link for good: the send queue and the socket are closed.
net::awaitable<void> receiveTask(std::shared_ptr<udp::socket> socket, std::shared_ptr<SendQueue> queue,
                                 std::shared_ptr<lib::WSManager> hub) {
  std::array<std::uint8_t, kReceiveBufferSize> buffer;
  udp::endpoint sender;
  for (;;) {
    auto [ec, n] = co_await socket->async_receive_from(net::buffer(buffer), sender, tuple_awaitable);
    if (ec) {
      if (ec != net::error::operation_aborted) zlog::Logger.Error(ec.message(), {zlog::Str("Call", "udp Read")});
      CloseSendQueue(*queue);
      error_code ignored;
      socket->close(ignored);
      co_return;
    }
    std::string from = sender.address().to_string();
    if (zlog::Logger.Enabled(zlog::Level::Debug)) zlog::Logger.Debug("UDP Recive", {zlog::Str("IP", from)});
    auto block = std::make_shared<const lib::PackData>(
        lib::PackData{std::move(from), std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)});
    auto request = std::make_shared<const lib::boradcastData>(lib::boradcastData{std::string(kLanGroup), block});
    co_await hub->broadcast.async_send(error_code{}, std::move(request), tuple_awaitable);
  }
}

// IPv4 in the mapped IPv6 form is sent as IPv4: the socket is IPv4 only.
net::ip::address plainAddress(const net::ip::address& ip) {
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, ip.to_v6());
  }
  return ip;
}

// One datagram through the interface that `via` names, waiting while the
// socket's buffer is full.
net::awaitable<error_code> sendThrough(udp::socket& socket, const Pack& pack, const udp::endpoint& to,
                                       const Via& via) {
  if (!to.address().is_v4()) co_return net::error::address_family_not_supported;
  for (;;) {
    error_code ec = SendVia(socket, pack.Data, to, via);
    if (ec != net::error::would_block && ec != net::error::try_again) co_return ec;
    auto [waitEc] = co_await socket.async_wait(udp::socket::wait_write, tuple_awaitable);
    if (waitEc) co_return waitEc;
  }
}

// Sends every Pack of the queue, in order, until the queue is closed. A failed
// send drops that Pack only; it is logged here unless the Pack carries a
// notice, whose waiter hears of it instead.
net::awaitable<void> sendTask(std::shared_ptr<udp::socket> socket, std::shared_ptr<SendQueue> queue) {
  for (;;) {
    auto [ec, pack] = co_await queue->async_receive(tuple_awaitable);
    if (ec) co_return;
    if (zlog::Logger.Enabled(zlog::Level::Debug)) zlog::Logger.Debug("UDP Send", {zlog::Str("IP", AddressText(pack.IP))});
    error_code sendEc;
    if (!pack.IP) {
      sendEc = net::error::make_error_code(net::error::invalid_argument);
      if (!pack.Notice) zlog::Logger.Error("missing address");
    } else {
      udp::endpoint to(plainAddress(*pack.IP), pack.Port == 0 ? kDevicePort : pack.Port);
      if (pack.Through) {
        sendEc = co_await sendThrough(*socket, pack, to, *pack.Through);
      } else {
        auto [e, sent] = co_await socket->async_send_to(net::buffer(pack.Data), to, tuple_awaitable);
        sendEc = e;
      }
      if (sendEc && !pack.Notice) {
        zlog::Logger.Error(lib::ErrorText(sendEc), {zlog::Str("IP", to.address().to_string())});
      }
    }
    if (pack.Notice) pack.Notice->Tell(sendEc);
  }
}

constexpr int kReceiveBufferBytes = 4 << 20;

error_code openShared(udp::socket& socket, std::uint16_t port) {
  error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.set_option(net::socket_base::broadcast(true), ec);
  // Replies arrive in bursts (a search, a page of reads, several devices at
  // once) while each block is being handed to every page; the default
  // buffer of about 200 kB overflowed at a few hundred replies a second.
  // The kernel caps the size at net.core.rmem_max, and a smaller buffer
  // still works, so a refusal is not an error.
  if (!ec) {
    error_code sizeEc;
    socket.set_option(net::socket_base::receive_buffer_size(kReceiveBufferBytes), sizeEc);
  }
  // No address reuse: a second copy of the program must fail here rather
  // than share the port and its replies.
  if (!ec) ec = HoldPortAlone(socket);
  if (!ec) socket.bind(udp::endpoint(net::ip::address_v4::any(), port), ec);
  return ec;
}

}  // namespace

std::shared_ptr<SendQueue> NewSendQueue(const net::any_io_executor& executor) {
  return std::make_shared<SendQueue>(executor, kSendQueueCapacity);
}

net::awaitable<error_code> Enqueue(SendQueue& queue, Pack pack) {
  auto [ec] = co_await queue.async_send(error_code{}, std::move(pack), tuple_awaitable);
  co_return ec;
}

SendNotice::~SendNotice() {
  if (!told_) Tell(net::error::operation_aborted);
}

void SendNotice::Tell(error_code outcome) {
  if (told_) return;
  told_ = true;
  // Capacity 1 and told once: never full.
  channel_->try_send(error_code{}, outcome);
}

net::awaitable<SendOutcome> SendAndWait(SendQueue& queue, Pack pack) {
  auto channel = std::make_shared<SendNotice::Channel>(co_await net::this_coro::executor, 1);
  pack.Notice = std::make_shared<SendNotice>(channel);
  if (error_code ec = co_await Enqueue(queue, std::move(pack))) co_return SendOutcome{ec, {}};
  auto [ec, outcome] = co_await channel->async_receive(tuple_awaitable);
  if (ec) co_return SendOutcome{{}, ec};
  co_return SendOutcome{{}, outcome};
}

void CloseSendQueue(SendQueue& queue) {
  // Cancel first: it completes waiting writers (and a waiting reader) with an
  // error. Closing alone would leave waiting writers pending for ever.
  queue.cancel();
  // A Pack still buffered would stay unsent for ever, and whoever waits for
  // its notice with it: dropping it tells them.
  while (queue.try_receive([](error_code, Pack) {})) {
  }
  queue.close();
}

std::string AddressText(const std::optional<net::ip::address>& ip) {
  return ip ? ip->to_string() : std::string("<nil>");
}

std::string PortOccupiedLine(std::uint16_t port, std::time_t now) {
  return fmt::format("{:%Y/%m/%d %H:%M:%S} Port is occupied :{}", fmt::localtime(now), port);
}

void udpServer(net::io_context& ioc, std::shared_ptr<SendQueue> queue, std::shared_ptr<lib::WSManager> hub,
               std::uint16_t port) {
  auto socket = std::make_shared<udp::socket>(ioc);
  if (error_code ec = openShared(*socket, port)) {
    zlog::Logger.Error(lib::ErrorText(ec));
    std::string line = PortOccupiedLine(port, std::time(nullptr)) + "\n" + PortOccupiedAdvice + "\n";
    std::fputs(line.c_str(), stderr);
    config::EndAfterStartupError(1);
  }
  net::co_spawn(ioc, receiveTask(socket, queue, std::move(hub)),
                [](std::exception_ptr e) { logFailure("udp Read", e); });
  net::co_spawn(ioc, sendTask(socket, std::move(queue)), [](std::exception_ptr e) { logFailure("udp Send", e); });
}

}  // namespace corvane::link
