// A few threads for the calls that block (a serial line's drain, the fsyncs of
// a save), so that the one I/O thread never waits on them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace corvane::lib {

// The threads of the pool of blocking calls.
inline constexpr int kBlockingCallThreads = 4;

// The process's pool of blocking calls, made at first use. Its threads run
// nothing but such calls; every result comes back to the I/O context.
boost::asio::thread_pool& BlockingCalls();

// Runs `work` on `where` (the pool, or a strand of it when calls must keep
// their order) and resumes the awaiting coroutine on its own executor with
// the result. An exception thrown by `work` is rethrown there.
template <class Executor, class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> RunBlocking(const Executor& where, Work work) {
  using Result = std::invoke_result_t<Work&>;
  co_return co_await boost::asio::co_spawn(
      where, [work = std::move(work)]() mutable -> boost::asio::awaitable<Result> { co_return work(); },
      boost::asio::use_awaitable);
}

}  // namespace corvane::lib
