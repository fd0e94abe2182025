// The label file under hard kills: the server is killed with SIGKILL at a
// random moment while pages post labels, again and again on the same data
// folder. After every kill the file must be a complete JSON document holding
// every label whose POST had been answered, in this run and all before it.
#include "support/server.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;
namespace json = boost::json;

constexpr int kKills = 30;
constexpr int kWriters = 3;

std::string storedText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string percentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Long values with characters the file must escape, so that a save takes
// long enough to be caught halfway.
std::string randomValue(std::mt19937& rng) {
  static const std::vector<std::string> pieces{"a", "Z", "7", " ", "\"", "<", ">", "&", "\\", "/", "\xC3\xA9", "\xE5\xB7\xA6"};
  std::uniform_int_distribution<std::size_t> length(40, 300), piece(0, pieces.size() - 1);
  std::string value;
  for (std::size_t i = 0, n = length(rng); i < n; ++i) value += pieces[piece(rng)];
  return value;
}

// Posts labels with unique keys until the server stops answering; records
// those whose reply arrived.
class Writers {
 public:
  Writers(int port, int round, unsigned seed) {
    for (int w = 0; w < kWriters; ++w) {
      threads_.emplace_back([this, port, round, w, seed] {
        std::mt19937 rng(seed + static_cast<unsigned>(w));
        for (int i = 0; !stop_; ++i) {
          std::string key = "r" + std::to_string(round) + "-w" + std::to_string(w) + "-" + std::to_string(i);
          std::string value = randomValue(rng);
          auto reply = Http(port, "POST", "/labels?key=" + percentEncode(key) + "&value=" + percentEncode(value));
          if (!reply.ok) return;  // killed
          if (reply.status != 200) continue;
          std::lock_guard lock(mutex_);
          answered_[key] = value;
        }
      });
    }
  }
  ~Writers() { Stop(); }

  // Once the server is dead: every label answered before the kill.
  std::map<std::string, std::string> Stop() {
    stop_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> answered_;
  std::vector<std::thread> threads_;
};

TEST(LabelsCrashProcTest, EveryAnsweredLabelSurvivesAKill) {
  CORVANE_REQUIRE_ISOLATION();
  TempDir home;
  const std::string file = home.Path() + "/Corvane.DATA/storage/labels.json";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delayMs(20, 1500);

  std::map<std::string, std::string> answered;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto server = StartServer("corvane", home.Path());
    std::map<std::string, std::string> now;
    {
      Writers writers(server.port, round, rng());
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
      server.process->Signal(SIGKILL);
      ASSERT_EQ(server.process->Wait(5s), -SIGKILL);
      now = writers.Stop();
    }
    answered.insert(now.begin(), now.end());

    std::string text = storedText(file);
    boost::system::error_code ec;
    json::value doc = json::parse(text, ec);
    ASSERT_FALSE(ec) << ec.message() << " in a file of " << text.size() << " bytes";
    ASSERT_TRUE(doc.is_object());
    const json::object* labels = doc.as_object().if_contains("labels")
                                     ? doc.as_object().if_contains("labels")->if_object()
                                     : nullptr;
    ASSERT_TRUE(labels != nullptr || answered.empty()) << text.substr(0, 200);
    std::size_t missing = 0;
    for (const auto& [key, value] : answered) {
      const json::value* stored = labels ? labels->if_contains(key) : nullptr;
      if (!stored || !stored->is_string() || stored->get_string() != value) ++missing;
    }
    ASSERT_EQ(missing, 0u) << "of " << answered.size() << " answered labels (" << now.size() << " this round)";
  }
  // The kills must have landed while labels were being written.
  EXPECT_GT(answered.size(), static_cast<std::size_t>(kKills));
}

}  // namespace
}  // namespace corvane::testsupport
