// The framed start banner with the address to open.
#pragma once

#include <string>

namespace corvane::http {

// The seven lines of the banner for `port`, each ending in a line feed.
std::string BannerText(int port);
// Prints the banner on standard output.
void printBanner(int port);

}  // namespace corvane::http
