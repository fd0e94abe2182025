#include "lib/wsmanage.h"

#include "lib/tuple_awaitable.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>

namespace corvane::lib {
namespace net = boost::asio;
using boost::system::error_code;

// One request taken from one of the three queues.
struct WSManager::Request {
  enum class Kind { Register, UnRegister, Broadcast } kind;
  std::shared_ptr<WsClient> client;
  std::shared_ptr<const boradcastData> data;
};

WSManager::WSManager(const net::any_io_executor& executor)
    : Register(executor, 0),
      UnRegister(executor, 0),
      broadcast(executor, kBroadcastCapacity),
      random_(std::random_device{}()) {}

net::awaitable<void> WSManager::Start() {
  zlog::Logger.Debug("Websocket manage start");
  std::vector<Request> requests;
  for (;;) {
    requests.clear();
    bool open = co_await next(requests);
    for (Request& r : requests) co_await process(std::move(r));
    if (!open) co_return;
  }
}

// Takes the next request(s). When queues are ready now, one of them is chosen
// at random and one request taken. Otherwise it waits on all three at once;
// more than one may then complete before the others are cancelled, and every
// value taken is handed back (in random order), so none is lost. False once a
// queue is closed.
net::awaitable<bool> WSManager::next(std::vector<Request>& out) {
  using Kind = Request::Kind;
  std::array<Kind, 3> ready{};
  std::size_t readyCount = 0;
  if (Register.ready()) ready[readyCount++] = Kind::Register;
  if (UnRegister.ready()) ready[readyCount++] = Kind::UnRegister;
  if (broadcast.ready()) ready[readyCount++] = Kind::Broadcast;

  if (readyCount > 0) {
    Kind kind = ready[std::uniform_int_distribution<std::size_t>(0, readyCount - 1)(random_)];
    bool taken = false;
    auto takeClient = [&](error_code ec, std::shared_ptr<WsClient> c) {
      if (!ec) out.push_back({kind, std::move(c), nullptr});
      taken = !ec;
    };
    switch (kind) {
      case Kind::Register:
        Register.try_receive(takeClient);
        break;
      case Kind::UnRegister:
        UnRegister.try_receive(takeClient);
        break;
      case Kind::Broadcast:
        broadcast.try_receive([&](error_code ec, std::shared_ptr<const boradcastData> d) {
          if (!ec) out.push_back({kind, nullptr, std::move(d)});
          taken = !ec;
        });
        break;
    }
    // A ready queue that gives nothing has been closed.
    co_return taken;
  }

  auto [order, regEc, regClient, unregEc, unregClient, bcastEc, bcastData] =
      co_await net::experimental::make_parallel_group(Register.async_receive(net::deferred),
                                                      UnRegister.async_receive(net::deferred),
                                                      broadcast.async_receive(net::deferred))
          .async_wait(net::experimental::wait_for_one(), net::use_awaitable);
  (void)order;
  if (!regEc) out.push_back({Kind::Register, std::move(regClient), nullptr});
  if (!unregEc) out.push_back({Kind::UnRegister, std::move(unregClient), nullptr});
  if (!bcastEc) out.push_back({Kind::Broadcast, nullptr, std::move(bcastData)});
  std::shuffle(out.begin(), out.end(), random_);
  auto closed = [](const error_code& ec) { return ec == net::experimental::error::channel_closed; };
  co_return !(closed(regEc) || closed(unregEc) || closed(bcastEc));
}

net::awaitable<void> WSManager::process(Request request) {
  switch (request.kind) {
    case Request::Kind::Broadcast:
      if (request.data) co_await deliver(*request.data);
      break;
    case Request::Kind::UnRegister:
      if (request.client) unregister(request.client);
      break;
    case Request::Kind::Register:
      if (request.client) registerClient(request.client);
      break;
  }
}

net::awaitable<void> WSManager::deliver(const boradcastData& data) {
  auto group = clientGroup.find(data.GroupID);
  if (group == clientGroup.end()) co_return;
  // Nothing else touches the map while we wait: requests are processed one
  // at a time. A copy all the same, so that the loop never depends on it.
  std::vector<std::shared_ptr<WsClient>> members;
  members.reserve(group->second.size());
  for (const auto& [id, client] : group->second) members.push_back(client);
  for (const auto& client : members) co_await deliverTo(*client, data.Data);
}

// The one place where the hub waits for a client: until the client's own task
// comes back for the next block. That task must keep reading its queue until
// the queue is closed; a /lan page's task is back within one WebSocket write's
// time limit (http::WsConn::kWriteTimeout) even when its page stops reading.
net::awaitable<void> WSManager::deliverTo(WsClient& client, const std::shared_ptr<const PackData>& block) {
  auto [ec] = co_await client.Send.async_send(error_code{}, block, tuple_awaitable);
  (void)ec;  // a closed queue: the client is on its way out
}

void WSManager::unregister(const std::shared_ptr<WsClient>& client) {
  zlog::Logger.Debug("Unregister websocket client %s", {zlog::Str("ID", client->ID)});
  auto group = clientGroup.find(client->Group);
  if (group == clientGroup.end()) return;
  auto entry = group->second.find(client->ID);
  if (entry == group->second.end()) return;
  if (entry->second != client) {
    // Another client has taken this ID since: it stays registered. The one
    // leaving was replaced without being closed, so its queue is closed now,
    // or its task would wait for ever.
    if (client->Send.is_open()) client->Send.close();
    return;
  }
  client->Send.close();
  group->second.erase(entry);
  zlog::Logger.Debug("Unregister websocket success", {zlog::Str("ID", client->ID), zlog::Str("Group", client->Group)});
  if (group->second.empty()) {
    zlog::Logger.Debug("Clear no client group ", {zlog::Str("Group", client->Group)});
    clientGroup.erase(group);
  }
}

void WSManager::registerClient(const std::shared_ptr<WsClient>& client) {
  zlog::Logger.Debug("Websocket client  connect", {zlog::Str("ID", client->ID)});
  // A client already registered under this ID is replaced, not closed.
  clientGroup[client->Group][client->ID] = client;
  zlog::Logger.Debug("Register client  success", {zlog::Str("ID", client->ID), zlog::Str("Group", client->Group)});
}

}  // namespace corvane::lib
