/*
 * Pretty-prints a Boost.JSON value by recursion: a container opens on the current line, each
 * member or element goes on its own line one indent deeper, and the closing bracket returns to the
 * parent's depth. Keys and scalars are left to json::serialize, which keeps their escaping.
 */
#include "lib/json_indent.h"

#include <boost/json/serialize.hpp>

namespace corvane::lib {
namespace json = boost::json;

namespace {

void newline(std::string& out, std::string_view indent, int depth) {
  out += '\n';
  for (int i = 0; i < depth; ++i) out += indent;
}

void write(std::string& out, const json::value& v, std::string_view indent, int depth) {
  if (v.is_object()) {
    const auto& obj = v.get_object();
    if (obj.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& member : obj) {
      if (!first) out += ',';
      first = false;
      newline(out, indent, depth + 1);
      out += json::serialize(json::string_view(member.key()));
      out += ": ";
      // Example with indent of two blanks: {"a":[1]} becomes five lines: {, then "a": [ at depth
      // 1, 1 at depth 2, ] at depth 1, and }.
      write(out, member.value(), indent, depth + 1);
    }
    newline(out, indent, depth);
    out += '}';
  } else if (v.is_array()) {
    const auto& arr = v.get_array();
    if (arr.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : arr) {
      if (!first) out += ',';
      first = false;
      newline(out, indent, depth + 1);
      write(out, element, indent, depth + 1);
    }
    newline(out, indent, depth);
    out += ']';
  } else {
    out += json::serialize(v);
  }
}

}  // namespace

std::string IndentJson(const json::value& value, std::string_view indent) {
  std::string out;
  write(out, value, indent, 0);
  return out;
}

}  // namespace corvane::lib
