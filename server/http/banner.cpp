/*
 * Builds the framed start banner around the local address with the given port and writes it to
 * standard output.
 */
#include "http/banner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace corvane::http {

std::string BannerText(int port) {
  const std::array<std::string, 4> texts = {
      "Try opening the following link in the browser.",
      "If the browser is not launched,",
      "please enter the link below in the browser and go to.",
      fmt::format("->  http://localhost:{}", port),
  };
  // The frame follows the longest text, so a longer address line widens every row.
  std::size_t width = 0;
  for (const auto& t : texts) width = std::max(width, t.size());

  const std::string top = "#" + std::string(width + 2, '=') + "#\n";
  // Pads each text on the left-aligned side to `width`, so every row is width + 4 characters
  // before its line feed.
  auto row = [&](const std::string& text) { return fmt::format("# {:<{}} #\n", text, width); };

  std::string out = top;
  for (int i = 0; i < 3; ++i) out += row(texts[i]);
  out += "# " + std::string(width, '=') + " #\n";
  out += row(texts[3]);
  out += top;
  return out;
}

void printBanner(int port) {
  std::string text = BannerText(port);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace corvane::http
