#include "route/storage.h"

#include "lib/json_safe.h"
#include "lib/response.h"
#include "lib/tool.h"
#include "zlog/zlog.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace corvane::route {
namespace json = boost::json;
namespace net = boost::asio;

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string errnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Writes `content` next to `path`, flushes it to disk and renames it over
// `path`, so a crash or a full disk never leaves a half-written file behind.
std::optional<std::string> replaceFile(const std::string& path, const std::string& content) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errnoText("open", tmp);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = errnoText("write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    std::string err = errnoText("sync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = errnoText("rename", tmp);
    ::unlink(tmp.c_str());
    return err;
  }
  // Make the rename itself durable.
  std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

}  // namespace

std::string StorageST::encodeLocked() const {
  if (labels_.empty()) return "{}";
  std::string out = "{\"labels\":{";
  bool first = true;
  for (const auto& [key, value] : labels_) {
    if (!first) out += ',';
    first = false;
    lib::AppendSafeJsonString(out, key);
    out += ':';
    lib::AppendSafeJsonString(out, value);
  }
  out += "}}";
  return out;
}

std::string StorageST::Encode() const {
  std::shared_lock lock(mutex);
  return encodeLocked();
}

std::optional<std::string> StorageST::Decode(std::string_view text) {
  json::parse_options options;
  options.allow_invalid_utf8 = true;  // a hand-edited file keeps its other labels
  options.max_depth = 64;
  boost::system::error_code ec;
  json::value doc = json::parse(text, ec, {}, options);
  if (ec) return ec.message();
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) return std::string("labels file is not a JSON object");

  std::unique_lock lock(mutex);
  for (const auto& member : doc.get_object()) {
    if (!equalsIgnoreCase(member.key(), "labels")) continue;
    if (member.value().is_null()) continue;
    if (!member.value().is_object()) return std::string("\"labels\" is not a JSON object");
    for (const auto& entry : member.value().get_object()) {
      // A value of another kind is skipped; the other entries still count.
      if (!entry.value().is_string()) continue;
      labels_[lib::ValidUtf8(entry.key())] = lib::ValidUtf8(entry.value().get_string());
    }
  }
  return std::nullopt;
}

std::optional<std::string> StorageST::SaveDisk() {
  std::unique_lock lock(mutex);
  auto err = replaceFile(path_, encodeLocked());
  if (err) zlog::Logger.Error(*err, {zlog::Str("call", "WriteFile")});
  return err;
}

void StorageST::Update(const std::string& key, const std::string& value) {
  std::unique_lock lock(mutex);
  labels_[key] = value;
}

std::map<std::string, std::string> StorageST::Labels() const {
  std::shared_lock lock(mutex);
  return labels_;
}

std::shared_ptr<StorageST> NewStorageCore(const std::string& path) {
  auto store = std::make_shared<StorageST>(path);
  if (!lib::Exists(path)) {
    store->SaveDisk();
    return store;
  }
  std::string content;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    zlog::Logger.Error(errnoText("open", path), {zlog::Str("call", "ReadFile")});
  } else {
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) zlog::Logger.Error(errnoText("read", path), {zlog::Str("call", "ReadFile")});
    content = buf.str();
  }
  if (auto err = store->Decode(content)) zlog::Logger.Error(*err, {zlog::Str("call", "Unmarshal")});
  zlog::Logger.Info("Load file", {zlog::Str("configFile", path)});
  return store;
}

http::Handler getLabelHandler(std::shared_ptr<StorageST> store) {
  return [store](http::Context& ctx) -> net::awaitable<void> {
    json::object data;
    for (const auto& [key, value] : store->Labels()) data[lib::ValidUtf8(key)] = lib::ValidUtf8(value);
    lib::Response{.Data = json::value(std::move(data)), .Message = std::string("OK")}.JSON(ctx);
    co_return;
  };
}

http::Handler updateLabelHandler(std::shared_ptr<StorageST> store) {
  return [store](http::Context& ctx) -> net::awaitable<void> {
    store->Update(lib::ValidUtf8(ctx.QueryParam("key")), lib::ValidUtf8(ctx.QueryParam("value")));
    store->SaveDisk();  // a failed save is logged; the map keeps the change
    lib::Response{.Message = std::string("OK")}.JSON(ctx);
    co_return;
  };
}

}  // namespace corvane::route
