/*
 * Connects the API to the hub's LAN group. Start registers one client and turns each incoming
 * block into link::Resp values, which take hands to every listener and to each Ask waiter it
 * matches. Send and Broadcast push requests onto the shared send queue and do not wait for
 * replies. Hold and Turn keep a first-come line for each key, so requests to one screen run one
 * after the other.
 */
#include "api/link.h"

#include "lib/dotted_quad.h"
#include "lib/pack.h"
#include "lib/tuple_awaitable.h"
#include "search/search.h"

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>

namespace corvane::api {

namespace net = boost::asio;
using boost::system::error_code;

// The holders of one screen, first in line first; the front one holds it.
struct Link::Queue {
  // Wake timers of those waiting, oldest first; each is set to expire at the far future and is
  // cancelled to wake its owner.
  std::deque<std::shared_ptr<net::steady_timer>> waiting;
  // Set once the screen is taken; it stays set while the turn passes from one holder to the next.
  bool held = false;
};

class Link::Turn {
 public:
  Turn(Link& link, std::string key) : link_(link), key_(std::move(key)) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  // Releasing a turn either removes the key's queue, which frees the screen, or wakes the oldest
  // waiter without clearing held, so no new Hold can take the screen in between.
  ~Turn() {
    auto it = link_.turns_.find(key_);
    if (it == link_.turns_.end()) return;
    auto& q = *it->second;
    if (q.waiting.empty()) {
      link_.turns_.erase(it);
      return;
    }
    // Handed straight on: the next in line wakes holding the screen.
    q.waiting.front()->cancel();
    // The woken waiter sets held itself when it resumes in Hold.
    q.waiting.pop_front();
  }

 private:
  Link& link_;
  std::string key_;
};

Link::Link(const net::any_io_executor& executor, std::shared_ptr<lib::WSManager> hub,
           std::shared_ptr<link::SendQueue> queue)
    : executor_(executor), hub_(std::move(hub)), queue_(std::move(queue)) {}

net::awaitable<void> Link::Start() {
  auto client = std::make_shared<lib::WsClient>(executor_, "api", std::string(link::kLanGroup), 0);
  // The client joins the LAN group so that device replies reach it like any page.
  co_await hub_->Register.async_send(error_code{}, client, tuple_awaitable);
  for (;;) {
    auto [ec, block] = co_await client->Send.async_receive(tuple_awaitable);
    // A receive error means the hub has closed the client's queue, and that ends Start.
    if (ec) co_return;
    // Blocks that arrive while nobody asks or listens are dropped unparsed.
    if (!block || (waiters_.empty() && listeners_.empty())) continue;
    // from is the address that sent the block; FromReply stamps it on the reply so that take can
    // match it against a waiter's ip.
    lib::HandlerData(block->Data, [this, &from = block->Addr](lib::DataPack reply) {
      if (auto resp = link::FromReply(reply, from)) take(*resp);
    });
  }
}

void Link::take(const link::Resp& resp) {
  // A listener may end its own listening from inside: step past it first.
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    // The iterator moves on before the call, so a listener that drops its own Listener handle only
    // erases an entry already passed.
    auto& see = *it++;
    see(resp);
  }
  for (Waiter* w : waiters_) {
    // Every waiter with no reply yet whose command, address and screen match gets this reply; a
    // waiter that already has one keeps its first.
    if (w->reply || w->cmd != resp.Cmd || w->ip != resp.IP || w->screenId != resp.ScreenId) continue;
    w->reply = resp;
    // Cancelling the timer wakes Ask's wait early.
    w->timer->cancel();
  }
}

net::awaitable<bool> Link::Send(link::Req req) {
  auto record = link::ToDataPack(req, link::Transport::Lan);
  auto ip = lib::ParseDottedQuad(req.IP);
  // Fails with no send when the request cannot be encoded or its IP is not a dotted quad.
  if (!record || !ip) co_return false;
  link::Pack pack{net::ip::address(*ip), link::kDevicePort, record->Build()};
  // Success means only that the queue took the pack, not that the device got it.
  const error_code ec = co_await link::Enqueue(*queue_, std::move(pack));
  co_return !ec;
}

net::awaitable<error_code> Link::Broadcast(const link::Req& req) {
  auto record = link::ToDataPack(req, link::Transport::Lan);
  if (!record) co_return make_error_code(boost::system::errc::invalid_argument);
  co_return co_await search::broadcast(record->Build(), *queue_);
}

class Link::Listener {
 public:
  Listener(Link& link, std::list<std::function<void(const link::Resp&)>>::iterator at) : link_(link), at_(at) {}
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // std::list iterators stay valid while other entries come and go, so each handle erases just its
  // own callback.
  ~Listener() { link_.listeners_.erase(at_); }

 private:
  Link& link_;
  std::list<std::function<void(const link::Resp&)>>::iterator at_;
};

std::shared_ptr<Link::Listener> Link::Listen(std::function<void(const link::Resp&)> see) {
  listeners_.push_back(std::move(see));
  return std::make_shared<Listener>(*this, std::prev(listeners_.end()));
}

net::awaitable<std::optional<link::Resp>> Link::Ask(link::Req req, std::chrono::milliseconds timeout) {
  net::steady_timer timer(executor_, timeout);
  Waiter waiter{req.IP, req.ScreenId, req.Cmd, std::nullopt, &timer};
  // Registered before sending, so a reply that arrives while Send is still suspended is still
  // caught.
  waiters_.push_back(&waiter);
  auto mine = std::prev(waiters_.end());
  // When the send fails the wait is skipped and nothing comes back. The wait is also skipped when
  // the reply has already come.
  if (co_await Send(req) && !waiter.reply) co_await timer.async_wait(tuple_awaitable);
  // The waiter lives in this frame, so it must leave the list before the frame ends.
  waiters_.erase(mine);
  co_return std::move(waiter.reply);
}

net::awaitable<std::shared_ptr<Link::Turn>> Link::Hold(const std::string& key) {
  // The map entry persists while a turn is held and waiters exist, because Turn erases it only
  // when the line is empty; the reference stays valid across the suspension.
  auto& q = turns_[key];
  if (!q) q = std::make_shared<Queue>();
  if (q->held) {
    auto wake = std::make_shared<net::steady_timer>(executor_, net::steady_timer::time_point::max());
    q->waiting.push_back(wake);
    co_await wake->async_wait(tuple_awaitable);
  }
  q->held = true;
  co_return std::make_shared<Turn>(*this, key);
}

}  // namespace corvane::api
