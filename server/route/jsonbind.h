// Reads JSON objects into our records the way the browser's messages need:
// member names matched without regard to case, unknown members ignored, absent
// or null members left at zero, a member of the wrong kind an error that names
// the member.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::route::jsonbind {

// An error text, or nothing.
using Failure = std::optional<std::string>;

// "a text", "a list", ... for error texts.
std::string KindName(const boost::json::value& v);

// Value readers: the value must have the field's kind (null leaves it as is).
// Integers must be written without fraction or exponent and fit 64 bits signed.
Failure ReadInt(const boost::json::value& v, std::int64_t& out);
Failure ReadText(const boost::json::value& v, std::string& out);
Failure ReadBool(const boost::json::value& v, bool& out);
Failure ReadIntList(const boost::json::value& v, std::vector<std::int64_t>& out);

// One member of a record: its name and how to read a value into the record.
template <class Record>
struct Member {
  std::string_view name;
  std::function<Failure(const boost::json::value&, Record&)> read;
};

template <class Record>
Member<Record> Field(std::string_view name, std::int64_t Record::*f) {
  return {name, [f](const boost::json::value& v, Record& r) { return ReadInt(v, r.*f); }};
}
template <class Record>
Member<Record> Field(std::string_view name, std::string Record::*f) {
  return {name, [f](const boost::json::value& v, Record& r) { return ReadText(v, r.*f); }};
}
template <class Record>
Member<Record> Field(std::string_view name, bool Record::*f) {
  return {name, [f](const boost::json::value& v, Record& r) { return ReadBool(v, r.*f); }};
}
template <class Record>
Member<Record> Field(std::string_view name, std::vector<std::int64_t> Record::*f) {
  return {name, [f](const boost::json::value& v, Record& r) { return ReadIntList(v, r.*f); }};
}

// The value of the member `name` in `obj`: the member spelt exactly so if
// there is one, else the last one whose name differs only in case.
const boost::json::value* FindMember(const boost::json::object& obj, std::string_view name);

// Reads every member of `members` that `value` holds into `record`. Members
// that read cleanly are kept even when another one fails; the result is the
// first failure in `members` order, prefixed with the member's name. A null
// value reads nothing; any other non-object is an error.
template <class Record>
Failure BindObject(const boost::json::value& value, std::span<const Member<Record>> members,
                   Record& record) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return "expected a JSON object, got " + KindName(value);
  Failure first;
  for (const Member<Record>& m : members) {
    const boost::json::value* v = FindMember(value.get_object(), m.name);
    if (v == nullptr) continue;
    if (Failure f = m.read(*v, record); f && !first) {
      first = "member \"" + std::string(m.name) + "\": " + *f;
    }
  }
  return first;
}

// Reads a JSON list whose elements are records.
template <class Record>
Failure ReadRecordList(const boost::json::value& v, std::span<const Member<Record>> members,
                       std::vector<Record>& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) return "expected a list, got " + KindName(v);
  std::vector<Record> records(v.get_array().size());
  Failure first;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (Failure f = BindObject(v.get_array()[i], members, records[i]); f && !first) {
      first = "element " + std::to_string(i) + ": " + *f;
    }
  }
  out = std::move(records);
  return first;
}

// Parses `text` as one JSON value. An empty or blank text is an error unless
// `emptyIsNull`, in which case it gives null.
Failure ParseJson(std::string_view text, bool emptyIsNull, boost::json::value& out);

}  // namespace corvane::route::jsonbind
