/*
 * Serves the embedded web app. CleanPath normalises a request path, and StaticApp maps it to a
 * file or to a folder's index.html. ChooseCoding reads Accept-Encoding to pick among the file's
 * plain, gzip and brotli bodies, and EtagMatches tests If-None-Match against the etag of the
 * chosen one. StaticApp builds its maps once in its constructor and after that only reads them,
 * handing out pointers into them. The header parsers split on commas and semicolons and trim
 * spaces and tabs.
 */
#include "http/static_files.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace corvane::http {

// Splits on every slash and keeps a stack of segments: empty and "." segments vanish, and ".."
// pops one, or nothing at the root. So "/a/./b/../c//" gives "/a/c" and "/../x" gives "/x"; with
// nothing left the result is "/", and a path without a leading slash gains one.
std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string_view ContentTypeOf(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  // A dot before the last slash belongs to a folder, as in "/v1.2/readme", so such a name has no
  // extension. Matching is case-sensitive, so ".PNG" also falls to octet-stream.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  auto ext = name.substr(dot);
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The value of a "q=" weight: 0 to 1 with up to three decimals. A malformed
// weight counts as 1, the value of an absent one.
double weightOf(std::string_view params) {
  while (!params.empty()) {
    auto semi = params.find(';');
    std::string_view param = trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    // Only a parameter of the form q = value counts, so others such as "level=1" or "qs=2" are
    // skipped; the first q parameter decides.
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || trim(param.substr(1)).empty()) continue;
    std::string_view rest = trim(param.substr(1));
    if (rest.front() != '=') continue;
    rest = trim(rest.substr(1));
    if (rest.empty() || (rest[0] != '0' && rest[0] != '1')) return 1;
    double q = rest[0] - '0';
    double scale = 0.1;
    // The leading 0 or 1 is the whole part, and the digits at positions 2 to 4 add up to three
    // decimals, stopping at the first non-digit. So "0.5" gives 0.5, "0.8765" gives 0.876, and
    // "1.5" is clamped to 1.
    for (std::size_t i = 2; i < rest.size() && i < 5 && std::isdigit(static_cast<unsigned char>(rest[i])); ++i) {
      q += (rest[i] - '0') * scale;
      scale /= 10;
    }
    return q > 1 ? 1 : q;
  }
  return 1;
}

// 64-bit FNV-1a over the bytes, printed as 16 zero-padded hex digits.
std::string hashText(std::string_view data) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("{:016x}", h);
}

}  // namespace

Coding ChooseCoding(std::string_view acceptEncoding, bool gzip, bool brotli) {
  // -1: not named.
  double qGzip = -1, qBrotli = -1, qIdentity = -1, qAny = -1;
  // A later entry for the same coding overwrites an earlier one, and an entry without parameters
  // weighs 1. "*" stands in only for gzip and br, and only when they are not named themselves.
  while (!acceptEncoding.empty()) {
    auto comma = acceptEncoding.find(',');
    std::string_view item = acceptEncoding.substr(0, comma);
    acceptEncoding = comma == std::string_view::npos ? std::string_view{} : acceptEncoding.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view name = trim(item.substr(0, semi));
    double q = semi == std::string_view::npos ? 1 : weightOf(item.substr(semi + 1));
    if (sameText(name, "gzip") || sameText(name, "x-gzip")) qGzip = q;
    else if (sameText(name, "br")) qBrotli = q;
    else if (sameText(name, "identity")) qIdentity = q;
    else if (name == "*") qAny = q;
  }
  if (qGzip < 0) qGzip = qAny;
  if (qBrotli < 0) qBrotli = qAny;
  // best starts at 0, so a refused (q=0) or unnamed coding is never chosen, and an empty header
  // yields Identity. Brotli goes first and gzip must beat it strictly, so "br, gzip" with both at
  // hand gives Brotli. For "gzip;q=0.5, identity;q=0.8" with gzip at hand, identity's 0.8 beats
  // gzip's 0.5 and Identity is returned.
  double best = 0;
  Coding choice = Coding::Identity;
  if (brotli && qBrotli > best) {
    best = qBrotli;
    choice = Coding::Brotli;
  }
  if (gzip && qGzip > best) {
    best = qGzip;
    choice = Coding::Gzip;
  }
  // Identity named with a higher weight than any compressed variant wins.
  if (qIdentity > best) return Coding::Identity;
  return choice;
}

// Compares each trimmed tag verbatim with etag once any "W/" is dropped, so etag must carry its
// quotes, as StaticFile's do.
bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag) {
  while (!ifNoneMatch.empty()) {
    auto comma = ifNoneMatch.find(',');
    std::string_view tag = trim(ifNoneMatch.substr(0, comma));
    ifNoneMatch = comma == std::string_view::npos ? std::string_view{} : ifNoneMatch.substr(comma + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

// Originals go in first, so each variant finds its original whatever the order of the files;
// cutting three characters removes either suffix. emplace keeps the first file of a repeated path.
StaticApp::StaticApp(std::span<const EmbeddedFile> files) {
  std::vector<EmbeddedFile> variants;
  for (const auto& file : files) {
    if (file.path.ends_with(".gz") || file.path.ends_with(".br")) {
      variants.push_back(file);
      continue;
    }
    files_.emplace(std::string(file.path), StaticFile{file.path, file.data});
  }
  // A ".gz" or ".br" file without its original is a file of its own.
  for (const auto& variant : variants) {
    auto it = files_.find(variant.path.substr(0, variant.path.size() - 3));
    if (it == files_.end()) {
      files_.emplace(std::string(variant.path), StaticFile{variant.path, variant.data});
    } else if (variant.path.ends_with(".gz")) {
      it->second.gzip = variant.data;
    } else {
      it->second.brotli = variant.data;
    }
  }
  for (auto& [path, file] : files_) {
    std::string hash = hashText(file.data);
    file.etag = "\"" + hash + "\"";
    file.etagGzip = "\"" + hash + "-gz\"";
    file.etagBrotli = "\"" + hash + "-br\"";
    // Every ancestor of a file is a folder.
    std::string_view p = file.path;
    // Walks the slashes from the right and stops before the leading one, so "/a/b/c.js" adds
    // "/a/b" and "/a". The root is added apart, and only when there is at least one file.
    for (auto slash = p.rfind('/'); slash != std::string_view::npos && slash > 0; slash = p.rfind('/', slash - 1))
      folders_.emplace(p.substr(0, slash));
    folders_.emplace("/");
  }
}

const StaticFile* StaticApp::Resolve(const std::string& cleanPath) const {
  // Folder entries never end in a slash, so this expects a path from CleanPath. The root is
  // special-cased to "/index.html" rather than "//index.html", and a folder without an index.html
  // resolves to null.
  auto it = folders_.contains(cleanPath) ? files_.find(cleanPath == "/" ? "/index.html" : cleanPath + "/index.html")
                                         : files_.find(cleanPath);
  return it == files_.end() ? nullptr : &it->second;
}

std::optional<EmbeddedFile> StaticApp::Find(const std::string& cleanPath) const {
  const StaticFile* file = Resolve(cleanPath);
  if (!file) return std::nullopt;
  return EmbeddedFile{file->path, file->data};
}

}  // namespace corvane::http
