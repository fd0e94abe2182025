/*
 * Keeps the previous port as a small text file under dataDir/storage. ReadLastPort accepts only
 * whole decimal digits from 1 to 65535, optionally followed by line ends. KeepLastPort creates the
 * folder and overwrites the file, ignoring every failure.
 */
#include "config/last_port.h"

#include "lib/utf8_path.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvane::config {

namespace fs = std::filesystem;

std::string LastPortPath(const std::string& dataDir) {
  return lib::Utf8(lib::PathFromUtf8(dataDir) / "storage" / "last-port");
}

std::optional<int> ReadLastPort(const std::string& dataDir) {
  std::ifstream in(lib::PathFromUtf8(LastPortPath(dataDir)), std::ios::binary);
  if (!in) return std::nullopt;
  // A port is at most five digits; anything longer is not one.
  std::string text(8, '\0');
  // At most eight bytes are read, so "123456789" becomes "12345678", which the range check then
  // rejects.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first non-digit, so "80 x" ends early and is rejected. An empty file
  // is rejected too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

void KeepLastPort(const std::string& dataDir, int port) {
  fs::path path = lib::PathFromUtf8(LastPortPath(dataDir));
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << port << '\n';
}

}  // namespace corvane::config
