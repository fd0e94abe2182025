/*
 * Query-string decoding for Context and bookkeeping of connections taken over by upgrade handlers.
 * forEachPair splits and decodes pairs through UrlDecode for both query lookups, and
 * TakenConnections records how to close each taken connection until a stop closes them all.
 */
#include "http/context.h"

#include <algorithm>

namespace corvane::http {

namespace {

// -1 for any character that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Calls fn(key, value) for every well-formed pair of a query string; a pair
// with a malformed escape is skipped, as browsers' own parsers do.
template <class Fn>
void forEachPair(std::string_view query, Fn&& fn) {
  // Pairs are split on "&", and empty ones ("a=1&&b=2") are skipped. A pair without "=" is a key
  // with the empty value. The loop stops as soon as fn returns true.
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = UrlDecode(pair.substr(0, eq), true);
    auto value = UrlDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!key || !value) continue;
    if (fn(*key, *value)) return;
  }
}

}  // namespace

std::optional<std::string> UrlDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two characters after "%": "%4" or a trailing "%" fails the whole text.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%41" gives "A"; "%00" puts a NUL byte in the result.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The first matching pair wins. An absent key and a key with an empty value both give the empty
// text.
std::string Context::QueryParam(std::string_view key) const {
  std::string found;
  forEachPair(query, [&](const std::string& k, const std::string& v) {
    if (k != key) return false;
    found = v;
    return true;
  });
  return found;
}

bool Context::HasQueryKey(std::string_view key) const {
  bool found = false;
  forEachPair(query, [&](const std::string& k, const std::string&) {
    // Reset on every pair, so the result is true only when the loop stopped on a match.
    found = k == key;
    return found;
  });
  return found;
}

std::optional<Connection> Context::TakeConnection() {
  if (!takeConnection || hijacked) return std::nullopt;
  auto conn = takeConnection();
  // A failed take leaves `hijacked` false, so the take may be tried again; after a successful one,
  // later calls get nullopt.
  if (conn) hijacked = true;
  return conn;
}

void TakenConnections::Add(std::weak_ptr<void> owner, std::function<void()> close) {
  if (closed_) {
    if (close) close();
    return;
  }
  // Entries whose owner is gone are pruned on each Add, so the list does not grow with dead
  // connections.
  std::erase_if(entries_, [](const auto& entry) { return entry.first.expired(); });
  entries_.emplace_back(std::move(owner), std::move(close));
}

void TakenConnections::CloseAll() {
  closed_ = true;
  // Moved out before any close runs, so a close that calls Add or CloseAll again does not touch
  // the list being walked; `closed_` is already set, so such an Add closes at once.
  auto entries = std::move(entries_);
  entries_.clear();
  for (auto& [owner, close] : entries) {
    if (!owner.expired() && close) close();
  }
}

std::size_t TakenConnections::Live() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return !entry.first.expired(); }));
}

}  // namespace corvane::http
