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

// The content codings a reply can be sent in.
enum class Coding { Identity, Gzip, Brotli };

// The coding a request's Accept-Encoding value asks for among the ones at
// hand (`gzip`, `brotli`: whether that variant exists). The best quality
// wins; on a tie the smaller variant (brotli, then gzip). Identity is the
// fallback, taken also when the header is absent; a request that refuses
// identity as well still gets it, as servers commonly do.
Coding ChooseCoding(std::string_view acceptEncoding, bool gzip, bool brotli);

// Whether an If-None-Match value names `etag` (weak comparison, "*" names
// every existing file).
bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag);

// One file of the app with its compressed variants (made at build time,
// empty when the build made none) and its validator.
struct StaticFile {
  std::string_view path;
  std::string_view data;
  std::string_view gzip;
  std::string_view brotli;
  // Quoted, one per representation: "<hash>", "<hash>-gz", "<hash>-br".
  std::string etag;
  std::string etagGzip;
  std::string etagBrotli;

  bool Compressed() const { return !gzip.empty() || !brotli.empty(); }
};

class StaticApp {
 public:
  // Embedded files named "<name>.gz" or "<name>.br" beside "<name>" are that
  // file's compressed variants: they are attached to it, not served alone.
  explicit StaticApp(std::span<const EmbeddedFile> files);

  // The file a cleaned path names: the file itself, or a folder's index.html.
  std::optional<EmbeddedFile> Find(const std::string& cleanPath) const;
  // The same, with the variants and validators; null when nothing is there.
  const StaticFile* Resolve(const std::string& cleanPath) const;

 private:
  std::map<std::string, StaticFile, std::less<>> files_;
  std::set<std::string, std::less<>> folders_;
};

}  // namespace corvane::http
