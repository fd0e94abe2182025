/*
 * Builds error text on Windows: a code of the system category goes to FormatMessageW for the
 * system's wide message, trimmed and converted to UTF-8. When the system has none, the code's
 * portable generic condition is looked up in a fixed table of socket wordings, and anything else
 * falls back to error_code::message.
 */
#if defined(_WIN32)

#include "lib/error_text.h"

#include <windows.h>

#include <array>
#include <optional>
#include <utility>

namespace corvane::lib {

namespace {

using boost::system::errc::errc_t;

// The system's text for `code`, without its closing full stop and line end;
// nullopt when it has none (Wine, for one, lacks most socket codes).
std::optional<std::string> systemMessage(DWORD code) {
  wchar_t* wide = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
  // `wide`, hence the cast of &wide; LocalFree releases it.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&wide), 0, nullptr);
  if (length == 0 || wide == nullptr) return std::nullopt;
  while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L' ')) --length;
  // Example: "Access is denied.\r\n" ends up as "Access is denied".
  if (length > 0 && wide[length - 1] == L'.') --length;
  std::string text;
  // The first call only measures the UTF-8 size; the second converts into the string sized to it.
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes > 0) {
    text.resize(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  }
  ::LocalFree(wide);
  // An empty text, including a failed conversion, counts as none so that the caller falls back.
  if (text.empty()) return std::nullopt;
  return text;
}

// The usual wording of the conditions a socket call ends with; the C runtime
// here has texts for none of them.
constexpr std::array<std::pair<errc_t, const char*>, 17> kConditionTexts{{
    {boost::system::errc::address_family_not_supported, "Address family not supported by protocol"},
    {boost::system::errc::address_in_use, "Address already in use"},
    {boost::system::errc::address_not_available, "Cannot assign requested address"},
    {boost::system::errc::connection_aborted, "Software caused connection abort"},
    {boost::system::errc::connection_refused, "Connection refused"},
    {boost::system::errc::connection_reset, "Connection reset by peer"},
    {boost::system::errc::destination_address_required, "Destination address required"},
    {boost::system::errc::host_unreachable, "No route to host"},
    {boost::system::errc::message_size, "Message too long"},
    {boost::system::errc::network_down, "Network is down"},
    {boost::system::errc::network_reset, "Network dropped connection on reset"},
    {boost::system::errc::network_unreachable, "Network is unreachable"},
    {boost::system::errc::no_buffer_space, "No buffer space available"},
    {boost::system::errc::not_a_socket, "Socket operation on non-socket"},
    {boost::system::errc::not_connected, "Transport endpoint is not connected"},
    {boost::system::errc::permission_denied, "Permission denied"},
    {boost::system::errc::timed_out, "Connection timed out"},
}};

}  // namespace

std::string ErrorText(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return ec.message();
  if (auto text = systemMessage(static_cast<DWORD>(ec.value()))) return *text;
  // Boost maps a system code to a portable condition where it knows one, such as
  // errc::connection_refused in the generic category.
  boost::system::error_condition condition = ec.default_error_condition();
  if (condition.category() == boost::system::generic_category()) {
    for (const auto& [errc, text] : kConditionTexts) {
      if (condition.value() == errc) return text;
    }
  }
  // Codes with neither a system text nor a listed condition.
  return ec.message();
}

}  // namespace corvane::lib

#endif
