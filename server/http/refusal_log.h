// How many refusal lines one client gets into the log. A page can make a
// browser send refused requests without end (frames, images, fetches); were
// each one a line, a single page would rotate every earlier line out of the
// log within minutes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane::http {

// Per source address: a burst of kRefusalBurst lines, then one line a
// minute. Each line written tells how many refusals of that address were left
// out since its previous line. Addresses beyond kRefusalSources share one
// account.
inline constexpr int kRefusalBurst = 30;
inline constexpr std::chrono::seconds kRefusalPeriod{60};
inline constexpr std::size_t kRefusalSources = 1024;

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  struct Verdict {
    bool write = false;         // write this refusal's line
    std::int64_t leftOut = 0;   // refusals of this address not written since its previous line
  };

  // Counts one refusal of `source` at `now`.
  Verdict Note(std::string_view source, Clock::time_point now);

 private:
  struct Account {
    double lines = kRefusalBurst;  // lines it may still write
    Clock::time_point since{};     // when `lines` was last topped up
    std::int64_t leftOut = 0;
  };
  Account& account(std::string_view source, Clock::time_point now);

  std::unordered_map<std::string, Account> accounts_;
};

}  // namespace corvane::http
