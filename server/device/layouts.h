// Device knowledge as the web app's build writes it out (`device-layouts.json`):
// for every device code, the layouts of its "read" reply and the payload of
// each write command, as lists of entries that name a field and where it sits.
// One reader and one writer walk them here, as the pages' codecs do; no layout
// is written down in this program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "http/embedded.h"

namespace corvane::device {

struct Entry {
  enum class Kind { Bits, Text, Bytes, U16 };
  Kind kind = Kind::Bits;
  std::size_t index = 0;
  std::string field;
  std::string key;  // of a map field ("UMD 1" of `UMDEN`); empty for a plain one
  int lo = 0, hi = 7;         // Bits: bit range, both inclusive
  std::size_t length = 0;     // Text, Bytes
  bool highFirst = false;     // U16

  std::size_t Span() const;
  // The largest value a plain number field can hold.
  std::int64_t Max() const;
};

struct Payload {
  std::size_t length = 0;
  std::vector<Entry> layout;
};

struct ReplyForm {
  std::size_t minLength = 0;
  std::optional<std::size_t> maxLength;
  std::vector<Entry> read;
  std::map<std::string, Payload> writes;
};

// A field the API offers: a plain number of the reply that write commands
// carry back whole. Texts, label bytes, map fields, addresses and momentary
// fields have write rules of their own and are never offered.
struct PlainField {
  std::string name;
  std::int64_t max = 0;
  std::vector<std::string> cmds;  // the commands whose payload carries it
};

struct CodeLayouts {
  std::vector<std::string> momentary;
  std::vector<ReplyForm> forms;

  // The form a reply of `length` values is read with; nullptr when none fits.
  const ReplyForm* FormFor(std::size_t length) const;
};

class Layouts {
 public:
  // Parses `device-layouts.json`; on a malformed text sets `error` and returns nothing.
  static std::optional<Layouts> Parse(std::string_view json, std::string& error);
  // The layouts a built web app carries (its `device-layouts.json`); empty
  // when it carries none or a malformed one.
  static Layouts FromApp(std::span<const http::EmbeddedFile> app);

  const CodeLayouts* Code(int code) const;
  std::vector<int> Codes() const;

 private:
  std::map<int, CodeLayouts> codes_;
};

// The fields of a reply by name, as the pages' codecs fill a record: numbers,
// texts (one character per byte), byte lists, and map fields as objects. An
// entry whose bytes the reply lacks is left out.
boost::json::object ReadFields(const ReplyForm& form, std::span<const std::uint8_t> data);

// The payload of a write from a record of fields. Each value is cut to its
// bit range; absent fields and uncovered positions are 0.
std::vector<std::uint8_t> WritePayload(const Payload& payload, const boost::json::object& record);

// The plain fields of a form, by name.
std::map<std::string, PlainField> PlainFields(const CodeLayouts& code, const ReplyForm& form);

}  // namespace corvane::device
