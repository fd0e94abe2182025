/*
 * Implements the value readers and lookup behind the BindObject templates. Each reader leaves its
 * output untouched on null, and on a wrong kind returns a text naming what it found through
 * KindName. Integers are taken only from the parser's int64 kind; uint64 values and large doubles
 * are reported as out of range, other doubles as fractional. FindMember tries the exact key before
 * an ASCII case-folded scan, and ParseJson wraps a stream parser so that its errors carry a byte
 * offset.
 */
#include "route/jsonbind.h"

#include <boost/json/stream_parser.hpp>

#include <cmath>

namespace corvane::route::jsonbind {

namespace json = boost::json;

namespace {

// Folds only A to Z; every other byte must match exactly, so "É" and "é" count as different names.
bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr double kInt64Limit = 9223372036854775808.0;

}  // namespace

std::string KindName(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "true/false";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: return "a number";
    case json::kind::string: return "a text";
    case json::kind::array: return "a list";
    case json::kind::object: return "an object";
  }
  return "an unknown value";
}

Failure ReadInt(const json::value& v, std::int64_t& out) {
  switch (v.kind()) {
    case json::kind::null: return std::nullopt;
    case json::kind::int64: out = v.get_int64(); return std::nullopt;
    // Boost.JSON yields uint64 only for integers above INT64_MAX, so every such value is out of
    // range.
    case json::kind::uint64: return "integer beyond the 64-bit range";
    case json::kind::double_: {
      // The parser gives a double for every number written with a fraction or
      // an exponent, and for integers too large for 64 bits.
      const double d = v.get_double();
      // Example: 1e19 is finite but at least 2^63, so it gets the range error; 2.5 gets the
      // fraction error, and so does 3.0, even though it is whole.
      if (!std::isfinite(d) || std::fabs(d) >= kInt64Limit) return "integer beyond the 64-bit range";
      return "expected an integer, got a number with a fraction or exponent";
    }
    default: return "expected an integer, got " + KindName(v);
  }
}

Failure ReadText(const json::value& v, std::string& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return "expected a text, got " + KindName(v);
  out.assign(v.get_string().begin(), v.get_string().end());
  return std::nullopt;
}

Failure ReadBool(const json::value& v, bool& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_bool()) return "expected true or false, got " + KindName(v);
  out = v.get_bool();
  return std::nullopt;
}

Failure ReadIntList(const json::value& v, std::vector<std::int64_t>& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) return "expected a list of integers, got " + KindName(v);
  const json::array& list = v.get_array();
  // Reads into a temporary so that a failing element leaves out unchanged; null elements stay 0
  // because ReadInt does not write them.
  std::vector<std::int64_t> values(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (Failure f = ReadInt(list[i], values[i])) {
      return "element " + std::to_string(i) + ": " + *f;
    }
  }
  out = std::move(values);
  return std::nullopt;
}

const json::value* FindMember(const json::object& obj, std::string_view name) {
  if (const json::value* exact = obj.if_contains(name)) return exact;
  // The loop overwrites found on each match, so among several case-insensitive matches the last
  // one wins.
  const json::value* found = nullptr;
  for (const json::key_value_pair& kv : obj) {
    if (asciiEqualFold(kv.key(), name)) found = &kv.value();
  }
  return found;
}

Failure ParseJson(std::string_view text, bool emptyIsNull, json::value& out) {
  if (emptyIsNull && isBlank(text)) {
    out = nullptr;
    return std::nullopt;
  }
  json::stream_parser parser;
  boost::system::error_code ec;
  const std::size_t used = parser.write(text.data(), text.size(), ec);
  // finish is needed to catch truncated input such as {"a": that write alone accepts as a partial
  // value.
  if (!ec) parser.finish(ec);
  // used is the number of bytes write consumed, so the message points near the failure; after a
  // failed finish it is the whole length.
  if (ec) return "invalid JSON at byte " + std::to_string(used) + ": " + ec.message();
  out = parser.release();
  return std::nullopt;
}

}  // namespace corvane::route::jsonbind
