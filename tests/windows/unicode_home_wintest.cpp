// A Windows user whose home folder's name is not in the system's narrow code
// page ("C:\Users\José", "C:\Users\张伟") still gets a data folder, a log
// file with its rotations and a label file that survives a reload.
#include "config/config.h"
#include "lib/utf8_path.h"
#include "store/storage.h"
#include "zlog/rotate.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {
namespace fs = std::filesystem;

// A fresh folder named `name` under the system's temporary folder, made and
// removed with wide-character calls only.
class WideHome {
 public:
  explicit WideHome(const std::wstring& name) {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
    // The process id keeps concurrent runs apart. remove_all clears leftovers before the folder is
    // made again.
    path_ = fs::path(std::wstring(tmp, n)) / (name + L"-" + std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~WideHome() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct HomeCase {
  const char* name;
  std::wstring folder;
};

class UnicodeHomeTest : public testing::TestWithParam<HomeCase> {};

TEST_P(UnicodeHomeTest, DataFolderLogAndLabelsWork) {
  WideHome home(GetParam().folder);
  // Configure reads the home folder from USERPROFILE, so setting it for this process points the
  // data folder at the wide-named folder.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"USERPROFILE", home.Path().c_str()));

  const char* argv[] = {"corvane.exe"};
  std::ostringstream out, err;
  // freePort returns a fixed number, so Configure needs no real port probe.
  config::Environment env{.mode = "product", .freePort = [](std::error_code&) { return 4321; }};
  auto outcome = config::Configure(1, argv, out, err, env);
  ASSERT_TRUE(outcome.values) << err.str();

  // The paths are UTF-8 text of the wide names.
  const fs::path dataDir = home.Path() / L"Corvane.DATA";
  // The configured path is UTF-8 text and must convert back to exactly the same wide path.
  EXPECT_EQ(outcome.values->dataDir, lib::Utf8(dataDir));
  EXPECT_EQ(lib::PathFromUtf8(outcome.values->dataDir), dataDir);
  EXPECT_TRUE(fs::is_directory(dataDir));
  EXPECT_TRUE(fs::is_directory(dataDir / L"log"));
  EXPECT_EQ(lib::PathFromUtf8(outcome.values->logPath), dataDir / L"log" / L"Corvane.log");

  // The log: written, then rotated when full.
  {
    // With maxSize 16, "first line\n" (11 bytes) fits, but adding "second line\n" (12 bytes) would
    // make 23. So the second write rotates, and the first line lands in one backup.
    zlog::RotateWriter writer({.filename = outcome.values->logPath, .maxSize = 16});
    ASSERT_EQ(writer.Write("first line\n"), std::nullopt);
    ASSERT_EQ(writer.Write("second line\n"), std::nullopt);
    // Retention is waited for so the folder listing below sees its final state.
    writer.WaitRetention();
  }
  EXPECT_EQ(readAll(dataDir / L"log" / L"Corvane.log"), "second line\n");
  int rotated = 0;
  for (const auto& entry : fs::directory_iterator(dataDir / L"log")) {
    std::wstring name = entry.path().filename().wstring();
    if (name.starts_with(L"Corvane-") && name.ends_with(L".log")) {
      ++rotated;
      EXPECT_EQ(readAll(entry.path()), "first line\n");
    }
  }
  // Exactly one backup name matches the rotated pattern.
  EXPECT_EQ(rotated, 1);

  // The labels: saved, replaced, and read back by a fresh store.
  const std::string labels = config::JoinOpsPath("storage", "labels.json");
  // Ops paths resolve under the data folder.
  EXPECT_EQ(lib::PathFromUtf8(labels), dataDir / L"storage" / L"labels.json");
  {
    auto labelStore = store::NewStorageCore(labels);
    labelStore->Update("10.0.0.7", "Régie 张");
    // A second save after another update exercises replacing an existing file, not only creating
    // one.
    ASSERT_EQ(labelStore->SaveDisk(), std::nullopt);
    labelStore->Update("10.0.0.8", "B");
    ASSERT_EQ(labelStore->SaveDisk(), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(dataDir / L"storage" / L"labels.json.tmp"));
  // A new store built on the same path must read the labels back from disk.
  auto again = store::NewStorageCore(labels);
  auto map = again->Labels();
  // Both labels survive, because the second save wrote the whole map and not just the latest
  // update.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map["10.0.0.7"], "Régie 张");
}

INSTANTIATE_TEST_SUITE_P(Names, UnicodeHomeTest,
                         testing::Values(HomeCase{"Latin", L"Jos\u00e9"}, HomeCase{"Chinese", L"\u5f20\u4f1f"},
                                         HomeCase{"Both", L"Jos\u00e9 \u5f20\u4f1f"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HomeDirTest, ComesFromUserProfileAndFallsBackToTheExecutablesFolder) {
  WideHome home(L"Jos\u00e9");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"USERPROFILE", home.Path().c_str()));
  EXPECT_EQ(config::HomeDir(), lib::Utf8(home.Path()));

  std::error_code ec;
  std::string exe = config::ExecutablePath(ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(fs::is_regular_file(lib::PathFromUtf8(exe))) << exe;

  const char* argv[] = {"corvane.exe"};
  std::ostringstream out, err;
  // homeDir returning empty forces the fallback to the executable's folder. executablePath puts
  // that executable inside the wide-named folder, so the data folder must appear beside it.
  config::Environment env{.mode = "product",
                          .freePort = [](std::error_code&) { return 4321; },
                          .homeDir = [] { return std::string(); },
                          .executablePath = [&](std::error_code&) { return lib::Utf8(home.Path() / L"corvane.exe"); }};
  auto outcome = config::Configure(1, argv, out, err, env);
  ASSERT_TRUE(outcome.values);
  EXPECT_EQ(lib::PathFromUtf8(outcome.values->dataDir), home.Path() / L"Corvane.DATA");
}

}  // namespace
}  // namespace corvane
