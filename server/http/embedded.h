// The built web app, carried inside the binary.
#pragma once

#include <span>
#include <string_view>

namespace corvane::http {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
  std::string_view data;
};

// Defined by a source generated at build time, one per binary.
std::span<const EmbeddedFile> EmbeddedApp();

// THIRD-PARTY-NOTICES of this binary: the licences of the libraries it links
// and of the web app's packages. Generated at build time like the app.
std::string_view EmbeddedNotices();

}  // namespace corvane::http
