// Error texts on Windows: the system's message as UTF-8, and a readable one
// for the socket codes a system has no message for (Wine has none for most).
#include "lib/error_text.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock2.h>

namespace corvane::lib {
namespace {

bool systemHasMessage(DWORD code) {
  wchar_t buffer[512];
  return ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                          MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr) != 0;
}

bool validUtf8(const std::string& text) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                               0) > 0;
}

struct SocketErrorCase {
  const char* name;
  int code;
  std::string portable;  // the text where the system has none
};

class SocketErrorTextTest : public testing::TestWithParam<SocketErrorCase> {};

TEST_P(SocketErrorTextTest, ReadableOneLineWithoutClosingStop) {
  const SocketErrorCase& c = GetParam();
  std::string text = ErrorText(boost::system::error_code(c.code, boost::system::system_category()));
  EXPECT_EQ(text.rfind("Unknown error", 0), std::string::npos) << text;
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(validUtf8(text)) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
  if (!systemHasMessage(static_cast<DWORD>(c.code))) {
    EXPECT_EQ(text, c.portable);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SocketErrorTextTest,
    testing::Values(SocketErrorCase{"NetworkUnreachable", WSAENETUNREACH, "Network is unreachable"},
                    SocketErrorCase{"HostUnreachable", WSAEHOSTUNREACH, "No route to host"},
                    SocketErrorCase{"AddressInUse", WSAEADDRINUSE, "Address already in use"},
                    SocketErrorCase{"AddressNotAvailable", WSAEADDRNOTAVAIL, "Cannot assign requested address"},
                    SocketErrorCase{"ConnectionRefused", WSAECONNREFUSED, "Connection refused"},
                    SocketErrorCase{"ConnectionReset", WSAECONNRESET, "Connection reset by peer"},
                    SocketErrorCase{"MessageTooLong", WSAEMSGSIZE, "Message too long"},
                    SocketErrorCase{"AccessDenied", WSAEACCES, "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorTextTest, AnErrorOfTheProgramsOwnKeepsItsMessage) {
  boost::system::error_code eof = boost::asio::error::eof;
  EXPECT_EQ(ErrorText(eof), eof.message());
}

TEST(ErrorTextTest, ACodeWithoutAnyTextStaysNumbered) {
  // A code of an application's own range: no system message, no condition.
  boost::system::error_code ec(0x20000001, boost::system::system_category());
  EXPECT_NE(ErrorText(ec).find("536870913"), std::string::npos) << ErrorText(ec);
}

// File, log and serial errors reach the operator as the error's own message:
// that must be the system's text as UTF-8 as well, not the narrow code page
// (script/test-windows also runs this under a French user language, where
// the code page would give "Acc\xe8s refus\xe9"). ErrorText reads the
// system's wide text itself, so it gives the wanted UTF-8.
TEST(SystemMessageTest, ErrorMessagesAreUtf8InTheUsersLanguage) {
  for (DWORD code : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_SHARING_VIOLATION}}) {
    boost::system::error_code ec(static_cast<int>(code), boost::system::system_category());
    std::string message = ec.message();
    EXPECT_TRUE(validUtf8(message)) << code << ": " << message;
    std::string wanted = ErrorText(ec);
    ASSERT_FALSE(wanted.empty()) << code;
    EXPECT_EQ(message.rfind(wanted, 0), 0u) << code << ": " << message << " / " << wanted;
  }
}

}  // namespace
}  // namespace corvane::lib
