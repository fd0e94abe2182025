/*
 * Tests RotateWriter, which appends each write to a log file. When a write would push the file
 * past maxSize, it renames the file to a backup named after the injected clock's UTC time with
 * milliseconds and continues in a fresh file. Retention deletes old backups, and the tests call
 * WaitRetention before looking at the folder. The fixture gives each test its own temporary root,
 * a fixed umask of 022 and a clock that only moves through advance(). A failing write returns its
 * error as text and loses only that line.
 */
#include "zlog/rotate.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

namespace corvane::zlog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::system_clock;

// 2025-08-22 08:52:33.123 UTC
constexpr std::int64_t kStartMs = 1755852753123;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream flushes and closes at the end of the statement, so the file is complete
// before the next line.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

mode_t modeOf(const fs::path& p) {
  struct stat st{};
  // The check sits inside the helper, so a failed stat reports the path and the zeroed mode makes
  // the caller's comparison fail too.
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  return st.st_mode & 07777;
}

class RotateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-rotate-XXXXXX";
    // Only the root is created. The log folder is left absent so the first write must create it.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "log";
    file_ = dir_ / "Corvane.log";
    // A fixed umask makes the created modes predictable whatever the caller's umask is; TearDown
    // restores the old one.
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    fs::remove_all(root_);
  }

  RotateConfig config(std::int64_t maxSize) {
    RotateConfig c;
    c.filename = file_.string();
    c.maxSize = maxSize;
    // The clock reads nowMs_ on each call, so advance() moves time even for a writer that is
    // already built.
    c.now = [this] { return system_clock::time_point(std::chrono::milliseconds(nowMs_.load())); };
    return c;
  }
  void advance(std::chrono::milliseconds d) { nowMs_ += d.count(); }

  // Rotated files of the folder, oldest first.
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (n != "Corvane.log") names.push_back(n);
    }
    // The stamps are fixed-width with the most significant field first, so name order is oldest
    // first.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_, dir_, file_;
  // It is atomic because the concurrent test's clock is called from several threads.
  std::atomic<std::int64_t> nowMs_{kStartMs};
  mode_t oldMask_ = 0;
};

TEST_F(RotateTest, FirstWriteCreatesFolderAndFile) {
  RotateWriter w(config(100));
  EXPECT_FALSE(fs::exists(dir_)) << "nothing is created before the first write";

  EXPECT_EQ(w.Write("one\n"), std::nullopt);
  EXPECT_EQ(w.Write("two\n"), std::nullopt);

  EXPECT_EQ(readFile(file_), "one\ntwo\n");
  // Under umask 022, the folder gets 0744 and the file gets 0644.
  EXPECT_EQ(modeOf(dir_), 0744);
  EXPECT_EQ(modeOf(file_), 0644);
}

TEST_F(RotateTest, ExistingFileIsAppendedTo) {
  fs::create_directories(dir_);
  writeFile(file_, "before\n");
  RotateWriter w(config(100));
  EXPECT_EQ(w.Write("after\n"), std::nullopt);
  EXPECT_EQ(readFile(file_), "before\nafter\n");
  EXPECT_TRUE(backups().empty());
}

TEST_F(RotateTest, WriteThatWouldExceedLimitGoesWholeIntoFreshFile) {
  RotateWriter w(config(100));
  std::string first(60, 'a'), second(50, 'b');
  ASSERT_EQ(w.Write(first), std::nullopt);
  // 60 + 50 = 110 exceeds 100, so the second write goes whole into a fresh file. The backup is
  // stamped with the unchanged start time.
  ASSERT_EQ(w.Write(second), std::nullopt);

  EXPECT_EQ(backups(), std::vector<std::string>{"Corvane-2025-08-22T08-52-33.123.log"});
  EXPECT_EQ(readFile(dir_ / "Corvane-2025-08-22T08-52-33.123.log"), first);
  EXPECT_EQ(readFile(file_), second);
}

TEST_F(RotateTest, RotatedNameUsesUtcWithMilliseconds) {
  // Same second, 7 ms: the milliseconds are zero-padded to three digits, and ParseBackupStamp
  // turns the stamp back into the same time point.
  auto t = system_clock::time_point(std::chrono::milliseconds(kStartMs - 123 + 7));
  EXPECT_EQ(BackupName("/x/log/Corvane.log", t), "/x/log/Corvane-2025-08-22T08-52-33.007.log");
  EXPECT_EQ(ParseBackupStamp("2025-08-22T08-52-33.007"), t);
}

struct Boundary {
  std::string name;
  bool reopen;           // the first part is already in the file when the writer opens it
  std::size_t existing;  // bytes written first
  std::size_t next;      // bytes of the next write
  bool rotates;
};

void PrintTo(const Boundary& b, std::ostream* os) { *os << b.name; }

class RotateBoundaryTest : public RotateTest, public ::testing::WithParamInterface<Boundary> {};

// At opening, reaching the limit rotates; on later writes, only exceeding it.
TEST_P(RotateBoundaryTest, RotatesOnlyPastTheLimit) {
  const Boundary& b = GetParam();
  std::string first(b.existing, 'a'), next(b.next, 'b');
  if (b.reopen) {
    fs::create_directories(dir_);
    writeFile(file_, first);
    RotateWriter w(config(100));
    ASSERT_EQ(w.Write(next), std::nullopt);
  } else {
    RotateWriter w(config(100));
    ASSERT_EQ(w.Write(first), std::nullopt);
    ASSERT_EQ(w.Write(next), std::nullopt);
  }
  EXPECT_EQ(backups().size(), b.rotates ? 1u : 0u);
  EXPECT_EQ(readFile(file_), b.rotates ? next : first + next);
}

// With limit 100: reopening over 60 bytes rotates because 60 + 40 reaches 100, while reopening
// over 59 does not. Writing 60 then 40 in one writer reaches 100 and stays; writing 61 then 40
// gives 101 and rotates.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RotateBoundaryTest,
    ::testing::Values(Boundary{"OpenBelowLimit", true, 59, 40, false},
                      Boundary{"OpenReachingLimit", true, 60, 40, true},
                      Boundary{"WriteReachingLimit", false, 60, 40, false},
                      Boundary{"WriteExceedingLimit", false, 61, 40, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(RotateTest, ThirdRotationLeavesTheTwoNewest) {
  RotateWriter w(config(10));
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    // Each name is taken before its write, at the time the rotation during that write would use.
    // names[0] never becomes a backup, because the first write only creates the file.
    names.push_back(fs::path(BackupName(file_.string(), config(10).now())).filename().string());
    // Each write is exactly the 10-byte limit, so every write after the first exceeds it and
    // rotates.
    ASSERT_EQ(w.Write(std::string(10, char('a' + i))), std::nullopt);
    // Moving the clock a second per write gives every backup its own stamp.
    advance(1s);
  }
  w.WaitRetention();
  // The write of line i rotated the file holding line i - 1 under the clock's time then.
  EXPECT_EQ(backups(), (std::vector<std::string>{names[2], names[3]}));
  EXPECT_EQ(readFile(dir_ / names[3]), std::string(10, 'c'));
  EXPECT_EQ(readFile(file_), std::string(10, 'd'));
}

TEST_F(RotateTest, StampOlderThanThreeDaysIsDeletedAtOpeningEvenWithFewBackups) {
  fs::create_directories(dir_);
  const std::string old = "Corvane-2025-08-19T08-52-33.122.log";     // 3 days and 1 ms ago
  const std::string recent = "Corvane-2025-08-19T08-52-33.124.log";  // just under 3 days
  // Each of these differs from the backup pattern in one way: no time, wrong extension, other
  // prefix, or two-digit milliseconds. Retention must leave them all.
  const std::vector<std::string> unrelated = {
      "Corvane-2025-08-01.log", "Corvane-2025-08-01T08-52-33.123.txt",
      "Other-2025-08-01T08-52-33.123.log", "Corvane-2025-08-01T08-52-33.12.log"};
  for (const auto& n : unrelated) writeFile(dir_ / n, "x");
  writeFile(dir_ / old, "x");
  writeFile(dir_ / recent, "x");

  RotateWriter w(config(100));
  // The first write opens the file, which is when retention runs.
  ASSERT_EQ(w.Write("line\n"), std::nullopt);
  w.WaitRetention();

  EXPECT_FALSE(fs::exists(dir_ / old));
  EXPECT_TRUE(fs::exists(dir_ / recent));
  for (const auto& n : unrelated) EXPECT_TRUE(fs::exists(dir_ / n)) << n;
}

TEST_F(RotateTest, OverLongLineIsRefusedAndNothingWritten) {
  RotateWriter w(config(100));
  // The refusal happens before anything is created, so neither the folder nor the file appears.
  EXPECT_EQ(w.Write(std::string(101, 'x')), "write length 101 exceeds maximum file size 100");
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(w.Write(std::string(100, 'y')), std::nullopt) << "a line of exactly the limit fits";
  EXPECT_EQ(readFile(file_), std::string(100, 'y'));
}

TEST_F(RotateTest, FreshFileKeepsPermissionsOfTheRotatedOne) {
  fs::create_directories(dir_);
  writeFile(file_, std::string(90, 'a'));
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  RotateWriter w(config(100));
  // 90 + 20 = 110 exceeds 100, so this write rotates. The fresh file must take 0600 from the
  // rotated file, not 0644 from the umask.
  ASSERT_EQ(w.Write(std::string(20, 'b')), std::nullopt);
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(modeOf(file_), 0600);
}

TEST_F(RotateTest, PathThatCannotBeAppendedToIsMovedAside) {
  fs::create_directories(file_);  // a folder where the file should be
  RotateWriter w(config(100));
  ASSERT_EQ(w.Write("line\n"), std::nullopt);
  EXPECT_EQ(readFile(file_), "line\n");
  // The folder at the log path is renamed to a backup name with the start stamp, and a fresh file
  // takes its place.
  EXPECT_TRUE(fs::is_directory(dir_ / "Corvane-2025-08-22T08-52-33.123.log"));
}

// With no descriptor left the line is lost, but the file stays where it is
// with all it holds; the next write after the shortage appends to it.
TEST_F(RotateTest, NoDescriptorLeftNeverMovesTheFileAside) {
  fs::create_directories(dir_);
  writeFile(file_, "history\n");
  RotateWriter w(config(100));
  std::vector<int> held;
  // /dev/null is opened until the process runs out of descriptors.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  auto err = w.Write("lost\n");
  // The descriptors are released before any ASSERT, so an early return cannot leave the rest of
  // the run without descriptors.
  for (int fd : held) ::close(fd);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find("Too many open files"), std::string::npos) << *err;
  // No backup means the live file was not moved aside for a failure that was not its own.
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(w.Write("kept\n"), std::nullopt);
  EXPECT_EQ(readFile(file_), "history\nkept\n");
}

TEST_F(RotateTest, FailedWriteLosesOnlyThatLine) {
  fs::create_directories(root_);
  // A regular file where the log folder belongs makes creating the folder fail. The error text
  // must name the log path.
  writeFile(dir_, "not a folder");
  RotateWriter w(config(100));
  auto err = w.Write("lost\n");
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find(file_.string()), std::string::npos) << *err;

  fs::remove(dir_);
  // Once the obstacle is gone, the next write creates the folder and file again.
  EXPECT_EQ(w.Write("kept\n"), std::nullopt);
  EXPECT_EQ(readFile(file_), "kept\n");
}

TEST_F(RotateTest, ConcurrentWritersNeverSplitOrLoseLines) {
  RotateConfig c = config(200);
  c.maxBackups = 1000;
  // Every rotation gets its own stamp.
  c.now = [this] { return system_clock::time_point(std::chrono::milliseconds(nowMs_++)); };
  RotateWriter w(c);

  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&w, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i);
        // Every line is padded with dots to 40 characters plus a newline, making 41 bytes. Four
        // lines (164 bytes) fit under 200, and a fifth would make 205.
        line.resize(40, '.');
        line += '\n';
        ASSERT_EQ(w.Write(line), std::nullopt);
      }
    });
  }
  for (auto& th : threads) th.join();
  w.WaitRetention();

  std::set<std::string> seen;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string text = readFile(e.path());
    // No file may exceed the limit, whichever thread wrote into it.
    EXPECT_LE(text.size(), 200u) << e.path();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // A 40-character line proves no write was split or interleaved with another.
      EXPECT_EQ(line.size(), 40u) << line;
      EXPECT_TRUE(seen.insert(line).second) << "duplicate " << line;
    }
  }
  // 4 threads × 300 lines = 1200 distinct lines. maxBackups of 1000 keeps retention from deleting
  // any of them.
  EXPECT_EQ(seen.size(), std::size_t{kThreads * kLines});
}

}  // namespace
}  // namespace corvane::zlog
