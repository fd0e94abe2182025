// Test support: a WebSocket client for the server's WebSocket routes, with
// deadlines on everything.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace corvane::testsupport {

struct WsMessage {
  std::string text;
  bool binary = false;
};

class WsTestClient {
 public:
  WsTestClient();
  ~WsTestClient();
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  // Connects to 127.0.0.1:`port` and upgrades `target`. False on failure;
  // UpgradeStatus() then holds the HTTP status of the refusal (0 if none came).
  bool Connect(int port, const std::string& target, const std::map<std::string, std::string>& headers = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  int UpgradeStatus() const { return upgradeStatus_; }

  // Sends one whole message (text by default).
  bool Send(const std::string& payload, bool binary = false,
            std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The next message, or nothing when none arrives in time or the link is down.
  std::optional<WsMessage> Read(std::chrono::milliseconds timeout);
  // Whether the server ended the link (seen by a read).
  bool Ended() const { return ended_; }
  // Messages that arrive within `window`, in order.
  std::deque<WsMessage> Drain(std::chrono::milliseconds window);

  // Drops the connection without a closing handshake.
  void Abort();
  // A normal close handshake.
  void Close();

 private:
  void startRead();

  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<WsMessage> inbox_;
  bool reading_ = false;
  bool ended_ = false;
  int upgradeStatus_ = 0;
};

}  // namespace corvane::testsupport
