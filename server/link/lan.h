// The LAN link: the one UDP socket of the process with its receive and send
// tasks, the send queue every back-end part hands datagrams to, and the /lan
// WebSocket through which browser pages talk to devices.
#pragma once

#include "http/context.h"
#include "http/websocket.h"
#include "lib/wsmanage.h"
#include "link/ifsend.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::link {

// Local port of the shared socket; every datagram we send leaves from it.
inline constexpr std::uint16_t kLocalPort = 19522;
// Device port: where frames go, and where a Pack with Port 0 goes.
inline constexpr std::uint16_t kDevicePort = 19523;
// The hub group of the /lan pages.
inline constexpr std::string_view kLanGroup = "lan";

// Hands the outcome of one datagram's send to whoever waits for it: the
// send's error (none when it left), or operation_aborted when the datagram is
// dropped unsent (the queue was given up). Told once; the first word counts.
class SendNotice {
 public:
  using Channel = boost::asio::experimental::channel<void(boost::system::error_code, boost::system::error_code)>;
  explicit SendNotice(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  SendNotice(const SendNotice&) = delete;
  SendNotice& operator=(const SendNotice&) = delete;
  ~SendNotice();
  void Tell(boost::system::error_code outcome);

 private:
  std::shared_ptr<Channel> channel_;
  bool told_ = false;
};

// One datagram to send from the shared socket.
struct Pack {
  std::optional<boost::asio::ip::address> IP;  // absent when the text it came from is no address
  std::uint16_t Port = 0;                      // 0 means kDevicePort
  std::vector<std::uint8_t> Data;              // sent unchanged
  // Set: leaves through that interface with that source address, whatever
  // the routing table says (a search's limited broadcast).
  std::optional<Via> Through;
  // Set: the send task tells it the outcome and logs nothing itself; the one
  // who waits decides what to log. Unset: a failure is logged as an ERROR.
  std::shared_ptr<SendNotice> Notice;
};

// The send queue (capacity 1): read by the send task alone, in order. A put
// fails with channel_closed or channel_cancelled once the receive task has
// given up the socket; LAN traffic then stays stopped.
using SendQueue = boost::asio::experimental::channel<void(boost::system::error_code, Pack)>;
inline constexpr std::size_t kSendQueueCapacity = 1;
std::shared_ptr<SendQueue> NewSendQueue(const boost::asio::any_io_executor& executor);

// Puts `pack` on the queue, waiting while it is full. The error tells that the
// queue has been closed.
boost::asio::awaitable<boost::system::error_code> Enqueue(SendQueue& queue, Pack pack);

// Puts `pack` on the queue and waits until the send task has sent it. The
// first error tells that the queue has been closed (nothing was sent); the
// second is the send's outcome.
struct SendOutcome {
  boost::system::error_code queue;
  boost::system::error_code send;
};
boost::asio::awaitable<SendOutcome> SendAndWait(SendQueue& queue, Pack pack);

// Closes the queue so that every waiting writer and the reader get an error
// at once (a plain close would leave waiting writers hanging); Packs still
// queued are dropped, and their notices told so.
void CloseSendQueue(SendQueue& queue);

// The text form of a Pack's address for log lines: "<nil>" when absent.
std::string AddressText(const std::optional<boost::asio::ip::address>& ip);

// Binds the shared socket on the wildcard IPv4 address at `port`, with
// broadcasts allowed, and starts the receive and send tasks; returns at once.
// When the port cannot be bound the process ends with status 1 after an ERROR
// line and "YYYY/MM/DD HH:MM:SS Port is occupied :<port>" and
// PortOccupiedAdvice on standard error (see EndAfterStartupError).
void udpServer(boost::asio::io_context& ioc, std::shared_ptr<SendQueue> queue,
               std::shared_ptr<lib::WSManager> hub, std::uint16_t port = kLocalPort);

// The line after it: what most likely holds the port, and what to do.
inline constexpr const char* PortOccupiedAdvice =
    "Another program, most likely Corvane itself, already uses this port: close it first, then start Corvane again.";

// The standard error line of a port that cannot be bound, without the line
// feed, for the local time `now`.
std::string PortOccupiedLine(std::uint16_t port, std::time_t now);

// What a /lan page needs.
struct LanDeps {
  std::shared_ptr<lib::WSManager> hub;
  std::shared_ptr<SendQueue> queue;
  http::OriginRule originRule;
};

// GET /lan: one WebSocket per browser page, one hub client per page.
http::Handler lanHandler(LanDeps deps);

}  // namespace corvane::link
