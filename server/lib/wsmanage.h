// The WebSocket client hub: connected clients in named groups, and the task
// that hands blocks of received device bytes to every client of a group.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace corvane::lib {

// One addressed block of bytes for a client. Once handed to the hub it is
// shared read-only by every client of the group, so its bytes never change.
struct PackData {
  std::string Addr;  // the sender's IP address as text
  std::vector<std::uint8_t> Data;
};

// A request to deliver one block to every client of a group.
struct boradcastData {
  std::string GroupID;
  std::shared_ptr<const PackData> Data;
};

using PackChannel =
    boost::asio::experimental::channel<void(boost::system::error_code, std::shared_ptr<const PackData>)>;

// One connected client. Made by whoever accepts the connection and shared with
// the hub. The hub closes `Send` exactly once, when it takes the client's
// unregistration; the client's own task reads `Send` until then.
struct WsClient {
  WsClient(const boost::asio::any_io_executor& executor, std::string id, std::string group,
           std::size_t sendCapacity)
      : ID(std::move(id)), Group(std::move(group)), Send(executor, sendCapacity) {}

  const std::string ID;     // unique within its group
  const std::string Group;
  PackChannel Send;
};

using ClientChannel =
    boost::asio::experimental::channel<void(boost::system::error_code, std::shared_ptr<WsClient>)>;
using BroadcastChannel =
    boost::asio::experimental::channel<void(boost::system::error_code, std::shared_ptr<const boradcastData>)>;

class WSManager {
 public:
  static constexpr std::size_t kBroadcastCapacity = 10;

  explicit WSManager(const boost::asio::any_io_executor& executor);
  WSManager(const WSManager&) = delete;
  WSManager& operator=(const WSManager&) = delete;

  // The ways in. Register and UnRegister are hand-overs: a put completes when
  // the hub task has taken the client. A put on broadcast waits only while
  // kBroadcastCapacity requests are queued.
  ClientChannel Register;
  ClientChannel UnRegister;
  BroadcastChannel broadcast;

  // The hub task. Takes one request at a time, choosing at random among the
  // queues that have one, and processes it to its end. Runs until one of the
  // three queues is closed (nothing closes them in the program).
  boost::asio::awaitable<void> Start();

  // Group name -> client ID -> client. Touched by the hub task only; exposed
  // read-only for tests, which look at it between the task's steps.
  using Group = std::map<std::string, std::shared_ptr<WsClient>>;
  const std::map<std::string, Group>& Groups() const { return clientGroup; }

 private:
  struct Request;
  boost::asio::awaitable<bool> next(std::vector<Request>& out);
  boost::asio::awaitable<void> process(Request request);
  boost::asio::awaitable<void> deliver(const boradcastData& data);
  boost::asio::awaitable<void> deliverTo(WsClient& client, const std::shared_ptr<const PackData>& block);
  void unregister(const std::shared_ptr<WsClient>& client);
  void registerClient(const std::shared_ptr<WsClient>& client);

  std::map<std::string, Group> clientGroup;
  std::minstd_rand random_;
};

}  // namespace corvane::lib
