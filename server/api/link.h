// The API's place on the LAN link: one client of the hub's "lan" group, like a
// browser page, so that its requests leave through the shared socket and the
// devices' replies reach every open page as well as the API.
#pragma once

#include "lib/wsmanage.h"
#include "link/lan.h"
#include "link/model.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvane::api {

class Link {
 public:
  Link(const boost::asio::any_io_executor& executor, std::shared_ptr<lib::WSManager> hub,
       std::shared_ptr<link::SendQueue> queue);

  // Joins the hub and hands each reply to the requests waiting for it. Runs
  // until the hub closes the client's queue.
  boost::asio::awaitable<void> Start();

  // Sends `req` and waits up to `timeout` for a reply of command `cmd` from
  // the request's address and screen. Nothing when none came or the request
  // could not be sent.
  boost::asio::awaitable<std::optional<link::Resp>> Ask(link::Req req, std::chrono::milliseconds timeout);

  // Sends `req` without waiting for an answer; false when the LAN link is gone.
  boost::asio::awaitable<bool> Send(link::Req req);

  // Sends `req` (a search) out of every interface as the pages' search does
  // (search::broadcast); the error of the interface listing or the send queue.
  boost::asio::awaitable<boost::system::error_code> Broadcast(const link::Req& req);

  // Hands every reply that arrives to `see` (on the io_context thread) until
  // the returned handle goes.
  class Listener;
  std::shared_ptr<Listener> Listen(std::function<void(const link::Resp&)> see);

  // Serves one request to a screen at a time: Hold waits until the screen
  // named by `key` is free and keeps it until the returned handle goes.
  class Turn;
  boost::asio::awaitable<std::shared_ptr<Turn>> Hold(const std::string& key);

 private:
  struct Waiter {
    std::string ip;
    std::int64_t screenId = 0;
    std::string cmd;
    std::optional<link::Resp> reply;
    boost::asio::steady_timer* timer = nullptr;
  };
  void take(const link::Resp& resp);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<lib::WSManager> hub_;
  std::shared_ptr<link::SendQueue> queue_;
  std::list<Waiter*> waiters_;  // touched on the io_context thread only
  std::list<std::function<void(const link::Resp&)>> listeners_;  // the same
  struct Queue;
  std::map<std::string, std::shared_ptr<Queue>> turns_;
};

}  // namespace corvane::api
