/*
 * Drives a Beast WebSocket over one io_context that runs only inside this class's calls: each call
 * restarts the context and runs it until its own handler finishes or a deadline passes. After a
 * successful Connect, one read is kept pending and re-arms itself, so messages that arrive during
 * Send, Read or Drain collect in inbox_ in order. Any read error marks the link ended, and no
 * further read starts.
 */
#include "support/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>

namespace corvane::testsupport {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

WsTestClient::WsTestClient() : ws_(ioc_) {}

WsTestClient::~WsTestClient() { Abort(); }

bool WsTestClient::Connect(int port, const std::string& target, const std::map<std::string, std::string>& headers,
                           std::chrono::milliseconds timeout) {
  boost::system::error_code ec;
  bool done = false;
  auto& socket = beast::get_lowest_layer(ws_);
  socket.async_connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                       [&](boost::system::error_code e) {
                         ec = e;
                         done = true;
                       });
  // restart is needed because run_for leaves the context stopped once its work is done; every
  // later call does the same before running it.
  ioc_.restart();
  ioc_.run_for(timeout);
  if (!done || ec) return false;

  // The decorator adds each given header to the upgrade request, replacing a field of the same
  // name.
  ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  websocket::response_type res;
  done = false;
  ws_.async_handshake(res, "127.0.0.1:" + std::to_string(port), target, [&](boost::system::error_code e) {
    ec = e;
    done = true;
  });
  ioc_.restart();
  ioc_.run_for(timeout);
  // Taken before the failure check, so a refused upgrade still leaves its status for
  // UpgradeStatus.
  upgradeStatus_ = res.result_int();
  if (!done || ec) return false;
  startRead();
  return true;
}

void WsTestClient::startRead() {
  // reading_ keeps at most one read outstanding; after an error, ended_ stops new ones.
  if (reading_ || ended_) return;
  reading_ = true;
  ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
    reading_ = false;
    if (ec) {
      ended_ = true;
      return;
    }
    inbox_.push_back({beast::buffers_to_string(buffer_.data()), ws_.got_binary()});
    // Emptied after each whole message, so the buffer holds only the next one.
    buffer_.consume(buffer_.size());
    startRead();
  });
}

bool WsTestClient::Send(const std::string& payload, bool binary, std::chrono::milliseconds timeout) {
  if (ended_) return false;
  ws_.binary(binary);
  bool done = false;
  boost::system::error_code ec;
  ws_.async_write(net::buffer(payload), [&](boost::system::error_code e, std::size_t) {
    ec = e;
    done = true;
  });
  auto deadline = Clock::now() + timeout;
  ioc_.restart();
  while (!done && Clock::now() < deadline) ioc_.run_one_for(deadline - Clock::now());
  return done && !ec;
}

std::optional<WsMessage> WsTestClient::Read(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  ioc_.restart();
  while (inbox_.empty() && !ended_ && Clock::now() < deadline) ioc_.run_one_for(deadline - Clock::now());
  if (inbox_.empty()) return std::nullopt;
  WsMessage m = std::move(inbox_.front());
  inbox_.pop_front();
  return m;
}

std::deque<WsMessage> WsTestClient::Drain(std::chrono::milliseconds window) {
  auto deadline = Clock::now() + window;
  ioc_.restart();
  while (!ended_ && Clock::now() < deadline) ioc_.run_one_for(deadline - Clock::now());
  return std::exchange(inbox_, {});
}

void WsTestClient::Abort() {
  boost::system::error_code ignored;
  auto& socket = beast::get_lowest_layer(ws_);
  socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  ioc_.restart();
  // poll runs the handlers that the close made ready, so a pending read finishes with an error and
  // sets ended_.
  ioc_.poll();
}

void WsTestClient::Close() {
  if (!ended_) {
    bool done = false;
    ws_.async_close(websocket::close_code::normal, [&](boost::system::error_code) { done = true; });
    auto deadline = Clock::now() + std::chrono::seconds(2);
    ioc_.restart();
    while (!done && Clock::now() < deadline) ioc_.run_one_for(deadline - Clock::now());
  }
  // The socket is dropped even when the close handshake failed or ran past its two seconds.
  Abort();
}

}  // namespace corvane::testsupport
