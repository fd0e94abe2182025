/*
 * Runs the tasks on a pool of coroutine workers that share one counter holding the next index to
 * start, so each index is taken exactly once and in order. The caller waits on a timer set to
 * never expire. The completion handler of the last worker to end cancels that timer, which wakes
 * the caller. A task's exception is logged in the worker, and the worker goes on to the next
 * index.
 */
#include "api/together.h"

#include "lib/tuple_awaitable.h"
#include "zlog/zlog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <exception>
#include <memory>

namespace corvane::api {

namespace net = boost::asio;

namespace {

// The state all workers and the caller share, kept alive by the shared_ptr each of them holds;
// allEnded is used only as a wake-up signal, never for its expiry.
struct TogetherRun {
  TogetherRun(const net::any_io_executor& executor, std::size_t count,
      std::function<net::awaitable<void>(std::size_t)> task)
      : count(count), task(std::move(task)), allEnded(executor, net::steady_timer::time_point::max()) {}
  std::size_t count;
  std::function<net::awaitable<void>(std::size_t)> task;
  std::size_t next = 0;
  std::size_t running = 0;  // workers still going
  net::steady_timer allEnded;
};

// Catching inside the loop keeps one failing task from stopping this worker, so the indices it
// would have taken still run.
net::awaitable<void> togetherWorker(std::shared_ptr<TogetherRun> run) {
  while (run->next < run->count) {
    const std::size_t i = run->next++;
    try {
      co_await run->task(i);
    } catch (const std::exception& e) {
      zlog::Logger.Error(e.what(), {zlog::Str("Call", "api task")});
    }
  }
}

}  // namespace

net::awaitable<void> RunTogether(std::size_t count, std::size_t width,
                                 std::function<net::awaitable<void>(std::size_t)> task) {
  if (count == 0) co_return;
  const auto executor = co_await net::this_coro::executor;
  auto run = std::make_shared<TogetherRun>(executor, count, std::move(task));
  // A width of 0 is raised to 1 and the count caps the pool, so count 3 with width 8 starts 3
  // workers.
  run->running = std::min(count, std::max<std::size_t>(width, 1));
  for (std::size_t w = 0; w < run->running; ++w) {
    net::co_spawn(executor, togetherWorker(run), [run](std::exception_ptr e) {
      if (e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          zlog::Logger.Error(ex.what(), {zlog::Str("Call", "api task")});
        }
      }
      // Cancel only wakes a wait that is already pending.
      if (--run->running == 0) run->allEnded.cancel();
    });
  }
  // If every worker had already ended, the cancel has already fired and a new wait would last
  // until the maximum time point.
  if (run->running > 0) co_await run->allEnded.async_wait(tuple_awaitable);
}

}  // namespace corvane::api
