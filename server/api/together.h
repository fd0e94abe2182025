// Runs a number of tasks side by side, at most so many at once, and waits for
// them all: the reads of many screens and monitors that one request makes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>

namespace corvane::api {

// Runs task(0) to task(count - 1), at most `width` at a time, in that order of
// starting, and returns once every one has ended. A task that throws is
// logged and counts as ended. Whatever a task touches must outlive it: the
// caller keeps it in something the task holds (a shared_ptr in its closure).
boost::asio::awaitable<void> RunTogether(std::size_t count, std::size_t width,
                                         std::function<boost::asio::awaitable<void>(std::size_t)> task);

}  // namespace corvane::api
