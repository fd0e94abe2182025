// The web app, served from the files embedded in the binary.
#pragma once

#include "http/context.h"
#include "http/embedded.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace corvane::http {

// Resolves "." and ".." and repeated slashes of a URL path so that the result
// always starts with "/" and can never climb above the root.
std::string CleanPath(std::string_view path);

// The content type of a file name by its extension.
std::string_view ContentTypeOf(std::string_view name);

class StaticApp {
 public:
  explicit StaticApp(std::span<const EmbeddedFile> files);

  // The file a cleaned path names: the file itself, or a folder's index.html.
  std::optional<EmbeddedFile> Find(const std::string& cleanPath) const;

 private:
  std::map<std::string, std::string_view, std::less<>> files_;
  std::set<std::string, std::less<>> folders_;
};

}  // namespace corvane::http
