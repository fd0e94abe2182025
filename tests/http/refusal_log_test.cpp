// How many refusal lines each client gets into the log.
#include "http/refusal_log.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::http {
namespace {
using namespace std::chrono_literals;
using Clock = RefusalLog::Clock;

// Lines written out of `count` refusals from `source`, all at `at`.
int written(RefusalLog& log, const std::string& source, int count, Clock::time_point at) {
  int lines = 0;
  for (int i = 0; i < count; ++i) lines += log.Note(source, at).write ? 1 : 0;
  return lines;
}

TEST(RefusalLogTest, ABurstThenOneLineAMinuteWithTheCountLeftOut) {
  RefusalLog log;
  const auto t0 = Clock::time_point{} + 1h;
  EXPECT_EQ(written(log, "10.9.9.1", 1000, t0), kRefusalBurst);
  // Half a minute later still nothing.
  EXPECT_EQ(written(log, "10.9.9.1", 10, t0 + 30s), 0);
  // A minute on, one line, and it tells what was left out.
  auto next = log.Note("10.9.9.1", t0 + 61s);
  EXPECT_TRUE(next.write);
  EXPECT_EQ(next.leftOut, 1000 - kRefusalBurst + 10);
  EXPECT_FALSE(log.Note("10.9.9.1", t0 + 62s).write);
  // A steady stream for an hour writes one line a minute.
  int lines = 0;
  for (int s = 0; s < 3600; ++s) lines += written(log, "10.9.9.1", 5, t0 + 62s + std::chrono::seconds(s));
  EXPECT_GE(lines, 59);
  EXPECT_LE(lines, 61);
}

TEST(RefusalLogTest, EachAddressHasItsOwnShare) {
  RefusalLog log;
  const auto t0 = Clock::time_point{} + 1h;
  EXPECT_EQ(written(log, "10.9.9.1", 500, t0), kRefusalBurst);
  EXPECT_EQ(written(log, "203.0.113.7", 500, t0), kRefusalBurst);
  auto first = log.Note("192.168.1.5", t0);
  EXPECT_TRUE(first.write);
  EXPECT_EQ(first.leftOut, 0);
}

TEST(RefusalLogTest, ManyAddressesShareOneAccountBeyondTheLimit) {
  RefusalLog log;
  const auto t0 = Clock::time_point{} + 1h;
  int lines = 0;
  // Each address spends its whole burst, so none can be forgotten.
  for (std::size_t i = 0; i < kRefusalSources + 200; ++i)
    lines += written(log, "fd00::" + std::to_string(i), kRefusalBurst + 1, t0);
  EXPECT_EQ(lines, static_cast<int>(kRefusalSources) * kRefusalBurst + kRefusalBurst);
}

TEST(RefusalLogTest, QuietAddressesAreForgottenToMakeRoom) {
  RefusalLog log;
  const auto t0 = Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < kRefusalSources; ++i) written(log, "fd00::" + std::to_string(i), 1, t0);
  // Half an hour on, all are owed nothing: a new address gets a share of its own.
  EXPECT_EQ(written(log, "10.9.9.1", 100, t0 + 30min), kRefusalBurst);
  EXPECT_EQ(written(log, "10.9.9.2", 100, t0 + 30min), kRefusalBurst);
}

}  // namespace
}  // namespace corvane::http
