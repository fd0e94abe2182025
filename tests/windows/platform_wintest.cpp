// The Windows platform files on their own: durable replacement, the URL
// handed to "cmd", serial port names and errors, port and interface lists.
#include "lib/durable_file.h"
#include "lib/open_browser_windows.h"
#include "search/netif.h"
#include "serial/serial_name.h"
#include "serial/serial_port.h"
#include "serial/serial_ports.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {
namespace fs = std::filesystem;

// The process id in the name keeps concurrent test processes apart. remove_all first clears what
// an earlier run with the same id left. n excludes the terminator, so the wstring holds just the
// path.
fs::path freshFolder(const std::wstring& name) {
  wchar_t tmp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
  fs::path p = fs::path(std::wstring(tmp, n)) / (name + L"-" + std::to_wstring(::GetCurrentProcessId()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Binary mode keeps newline translation from changing the compared text. A missing file yields an
// empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(DurableFileTest, ReplacesWholeAndLeavesNoTemporaryFile) {
  // The non-ASCII folder name makes the replacement go through wide-character paths.
  fs::path dir = freshFolder(L"durable-\u00e9");
  fs::path file = dir / L"labels.json";
  // nullopt means success; a failure comes back as text.
  ASSERT_EQ(lib::ReplaceFileDurably(file, "first"), std::nullopt);
  ASSERT_EQ(lib::ReplaceFileDurably(file, "second, longer"), std::nullopt);
  EXPECT_EQ(readAll(file), "second, longer");
  // The content is written through a sibling ending in .tmp, and that sibling must be gone after a
  // successful replace.
  EXPECT_FALSE(fs::exists(dir / L"labels.json.tmp"));
  fs::remove_all(dir);
}

TEST(DurableFileTest, FailureNamesTheStepAndLeavesTheFile) {
  fs::path dir = freshFolder(L"durable-fail");
  fs::path file = dir / L"labels.json";
  ASSERT_EQ(lib::ReplaceFileDurably(file, "kept"), std::nullopt);
  // A folder in the temporary file's place: the open fails.
  fs::create_directory(dir / L"labels.json.tmp");
  // A folder at the .tmp name makes opening the temporary fail. So the error must start with the
  // step name "open ", and the live file must still hold its earlier content.
  auto err = lib::ReplaceFileDurably(file, "lost");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("open ", 0), 0u) << *err;
  EXPECT_EQ(readAll(file), "kept");
  fs::remove_all(dir);
}

TEST(DurableFileTest, KeepAsideLeavesTheFileWhereItWasUnderASecondName) {
  fs::path dir = freshFolder(L"aside-\u5f20");
  fs::path file = dir / L"labels.json";
  std::ofstream(file, std::ios::binary) << "broken";
  // The file is renamed to the given second name with its content intact, so the live name is free
  // for the next save.
  ASSERT_EQ(lib::KeepFileAside(file, dir / L"labels.json.broken-1"), std::nullopt);
  EXPECT_EQ(readAll(dir / L"labels.json.broken-1"), "broken");
  // A save after it replaces the live name only.
  ASSERT_EQ(lib::ReplaceFileDurably(file, "{}"), std::nullopt);
  EXPECT_EQ(readAll(dir / L"labels.json.broken-1"), "broken");
  EXPECT_EQ(readAll(file), "{}");
  fs::remove_all(dir);
}

struct UrlCase {
  const char* name;
  std::string url;
  std::string forCmd;
};

class UrlForCmdTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlForCmdTest, OnlyPlainUrlCharactersReachTheInterpreter) {
  // UrlForCmd keeps letters, digits and the URL marks : / ? = # %. It turns every byte of a
  // separator, quote, caret, bracket, bang, blank, control or non-ASCII character into %XX in
  // uppercase hex. For example, the bytes C3 A9 become %C3%A9.
  EXPECT_EQ(lib::UrlForCmd(GetParam().url), GetParam().forCmd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlForCmdTest,
    testing::Values(UrlCase{"Plain", "http://localhost:1323", "http://localhost:1323"},
                    UrlCase{"QueryAndEscapes", "http://h/a?b=c%20d#e", "http://h/a?b=c%20d#e"},
                    UrlCase{"CommandSeparators", "http://h/&calc|x<y>z", "http://h/%26calc%7Cx%3Cy%3Ez"},
                    UrlCase{"QuotesCaretsBrackets", "http://h/\"^()!", "http://h/%22%5E%28%29%21"},
                    UrlCase{"BlanksAndControls", "http://h/a b\r\n\t", "http://h/a%20b%0D%0A%09"},
                    UrlCase{"NonAscii", "http://h/Jos\xc3\xa9", "http://h/Jos%C3%A9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserCommandLineTest, TheUrlComesOnlyByDelayedExpansion) {
  std::wstring line = lib::BrowserCommandLine();
  // The URL never appears in the line. /v:on turns on delayed expansion, so !CORVANE_OPEN_URL! is
  // substituted only when the command runs and is not parsed as command syntax. The empty quoted
  // argument fills start's window-title slot. /d skips AutoRun commands.
  EXPECT_EQ(line, L"cmd.exe /d /v:on /c start \"\" !CORVANE_OPEN_URL!");
}

// Started by its full path in the system folder, never looked up beside the
// program or in the working folder.
TEST(BrowserCommandLineTest, TheInterpreterIsTheSystemsOwn) {
  std::wstring program = lib::CommandInterpreter();
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(program, std::wstring(system) + L"\\cmd.exe");
  ASSERT_GE(program.size(), 3u);
  // A drive letter followed by ":\" proves the path is absolute, not resolved against the working
  // folder.
  EXPECT_EQ(program.substr(1, 2), L":\\");
  // The interpreter must exist at that path.
  EXPECT_NE(::GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES);
}

struct PortNameCase {
  const char* name;
  std::string given;
  std::string resolved;
};

class PortNameTest : public testing::TestWithParam<PortNameCase> {};

TEST_P(PortNameTest, OneNamePerPort) {
  std::string resolved;
  ASSERT_FALSE(serial::SerialDevicePath(GetParam().given, resolved));
  EXPECT_EQ(resolved, GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortNameTest,
                         testing::Values(PortNameCase{"Upper", "COM3", "\\\\.\\COM3"},
                                         PortNameCase{"Lower", "com3", "\\\\.\\COM3"},
                                         PortNameCase{"DevicePrefix", "\\\\.\\com12", "\\\\.\\COM12"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpenErrorCase {
  const char* name;
  DWORD error;
  std::string text;
};

class PortOpenErrorTest : public testing::TestWithParam<OpenErrorCase> {};

TEST_P(PortOpenErrorTest, SystemCodesGiveTheLinkTexts) {
  boost::system::error_code ec(static_cast<int>(GetParam().error), boost::system::system_category());
  // Both access-denied and sharing-violation mean another process holds the port, so both map to
  // the same "busy" text.
  EXPECT_EQ(serial::PortErrorText(serial::PortOp::Open, serial::PortOpenError(ec)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortOpenErrorTest,
                         testing::Values(OpenErrorCase{"HeldElsewhere", ERROR_ACCESS_DENIED, "Serial port busy"},
                                         OpenErrorCase{"SharingViolation", ERROR_SHARING_VIOLATION, "Serial port busy"},
                                         OpenErrorCase{"Missing", ERROR_FILE_NOT_FOUND, "Serial port not found"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPortTest, MissingPortIsNotFoundAndHoldsNothing) {
  boost::asio::io_context io;
  serial::PortRegistry registry;
  serial::SerialPort port(io.get_executor(), registry);
  // COM199 is a port name that the test machine is not expected to have.
  auto ec = port.Open("COM199", 9600);
  EXPECT_EQ(serial::PortErrorText(serial::PortOp::Open, ec), "Serial port not found") << ec.message();
  // A failed open must leave no claim on the name in the registry, or a later open of that name
  // would see it held.
  EXPECT_FALSE(registry.Held("COM199"));
}

TEST(SerialPortsTest, ListsComNamesFromTheRegistry) {
  auto ports = serial::ListSerialPorts();
  ASSERT_TRUE(ports);
  // Each listed name must start with COM; an empty list also passes.
  for (const auto& name : *ports) EXPECT_EQ(name.rfind("COM", 0), 0u) << name;
}

TEST(InterfacesTest, LoopbackHasItsAddressAndMaskAndNoBroadcast) {
  auto list = search::ListInterfaces();
  ASSERT_TRUE(list) << list.error().message();
  bool sawLoopback = false;
  for (const auto& nif : *list) {
    if (!nif.loopback) continue;
    // A loopback interface must not claim a broadcast address.
    EXPECT_FALSE(nif.broadcast) << nif.name;
    for (const auto& a : nif.addresses) {
      if (a.ip == boost::asio::ip::make_address("127.0.0.1")) {
        sawLoopback = true;
        ASSERT_TRUE(a.mask);
        EXPECT_EQ(a.mask->to_string(), "255.0.0.0");
      }
    }
  }
  // At least one loopback interface must carry the address checked above, or the loop would have
  // proven nothing.
  EXPECT_TRUE(sawLoopback);
}

}  // namespace
}  // namespace corvane
