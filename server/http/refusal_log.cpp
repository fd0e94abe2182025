#include "http/refusal_log.h"

#include <algorithm>
#include <iterator>

namespace corvane::http {

namespace {

void topUp(RefusalLog::Clock::time_point now, double& lines, RefusalLog::Clock::time_point& since) {
  using Seconds = std::chrono::duration<double>;
  double earned = Seconds(now - since) / Seconds(kRefusalPeriod);
  if (earned > 0) {
    lines = std::min<double>(kRefusalBurst, lines + earned);
    since = now;
  }
}

}  // namespace

RefusalLog::Account& RefusalLog::account(std::string_view source, Clock::time_point now) {
  if (auto it = accounts_.find(std::string(source)); it != accounts_.end()) return it->second;
  if (accounts_.size() >= kRefusalSources) {
    // Forget the accounts that are back to a full burst: they are owed nothing.
    for (auto it = accounts_.begin(); it != accounts_.end();) {
      Account& a = it->second;
      topUp(now, a.lines, a.since);
      it = a.lines >= kRefusalBurst && a.leftOut == 0 ? accounts_.erase(it) : std::next(it);
    }
  }
  std::string key(source);
  if (accounts_.size() >= kRefusalSources) key = "*";
  auto [it, added] = accounts_.try_emplace(key);
  if (added) it->second.since = now;
  return it->second;
}

RefusalLog::Verdict RefusalLog::Note(std::string_view source, Clock::time_point now) {
  Account& a = account(source, now);
  topUp(now, a.lines, a.since);
  if (a.lines < 1) {
    ++a.leftOut;
    return {};
  }
  a.lines -= 1;
  Verdict verdict{.write = true, .leftOut = a.leftOut};
  a.leftOut = 0;
  return verdict;
}

}  // namespace corvane::http
