#include "http/static_files.h"

#include <vector>

namespace corvane::http {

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
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  auto ext = name.substr(dot);
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

StaticApp::StaticApp(std::span<const EmbeddedFile> files) {
  for (const auto& file : files) {
    files_.emplace(std::string(file.path), file.data);
    // Every ancestor of a file is a folder.
    std::string_view path = file.path;
    for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
      folders_.emplace(path.substr(0, slash));
    folders_.emplace("/");
  }
}

std::optional<EmbeddedFile> StaticApp::Find(const std::string& cleanPath) const {
  if (folders_.contains(cleanPath)) {
    std::string index = cleanPath == "/" ? "/index.html" : cleanPath + "/index.html";
    auto it = files_.find(index);
    if (it == files_.end()) return std::nullopt;
    return EmbeddedFile{it->first, it->second};
  }
  auto it = files_.find(cleanPath);
  if (it == files_.end()) return std::nullopt;
  return EmbeddedFile{it->first, it->second};
}

}  // namespace corvane::http
