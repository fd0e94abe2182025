// Replies held back for a fixed time (--reply-delay), then sent in the order
// the requests came. The request is answered from the device state at its
// arrival, as a slow link or a busy monitor would: a later request changes
// the state at once, while the earlier answer is still on its way.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <utility>

namespace corvane::devsim {

template <typename Item>
class DelayQueue {
 public:
  using Clock = std::chrono::steady_clock;

  DelayQueue(boost::asio::any_io_executor executor, std::chrono::milliseconds delay)
      : timer_(executor), delay_(delay) {}

  // Holds `item` until the delay has passed.
  void Push(Item item) {
    queue_.push_back({Clock::now() + delay_, std::move(item)});
    timer_.cancel();
  }

  // The oldest item, once it is due.
  boost::asio::awaitable<Item> Next() {
    while (true) {
      if (!queue_.empty() && queue_.front().due <= Clock::now()) {
        Item item = std::move(queue_.front().item);
        queue_.pop_front();
        co_return item;
      }
      timer_.expires_at(queue_.empty() ? Clock::time_point::max() : queue_.front().due);
      // Woken early by Push (cancelled) or at the due time: look again.
      co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
  }

 private:
  struct Held {
    Clock::time_point due;
    Item item;
  };
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds delay_;
  std::deque<Held> queue_;
};

}  // namespace corvane::devsim
