/*
 * Reads the device layouts JSON into lists of reply forms per device code, and uses a form's
 * entries to turn reply bytes into a JSON record and a record back into write payload bytes. Parse
 * builds the map of codes; a caller picks a form by reply length with FormFor, reads it with
 * ReadFields, and builds a write with WritePayload from a Payload of the same form's writes.
 * PlainFields joins a form's read entries with its writes to list the plain number fields that
 * some command carries whole. Parse yields a whole Layouts or none: any exception raised while
 * walking the JSON becomes the error text.
 */
#include "device/layouts.h"

#include <algorithm>
#include <cmath>

#include <boost/json.hpp>


namespace corvane::device {

namespace json = boost::json;

// How many bytes the entry covers from `index`. A Bits entry lies inside one byte, U16 takes two,
// and Text and Bytes take `length`. ReadFields uses it to skip entries past the reply, and Parse
// uses it to reject write entries past their payload.
std::size_t Entry::Span() const {
  switch (kind) {
    case Kind::Bits:
      return 1;
    case Kind::U16:
      return 2;
    default:
      return length;
  }
}

std::int64_t Entry::Max() const {
  switch (kind) {
    case Kind::Bits:
      // Width of the bit range as a mask: lo 2, hi 4 gives 3 bits, so (1 << 3) - 1 = 7. Parse
      // keeps lo <= hi <= 7, so the shift is 1 to 8.
      return (std::int64_t{1} << (hi - lo + 1)) - 1;
    case Kind::U16:
      return 0xffff;
    default:
      // Text and Bytes: the largest value of one byte.
      return 0xff;
  }
}

// The first form in file order that fits wins. A form without maxLength takes any length from
// minLength up. With forms {10..20} and {15..}, a length of 16 picks the first.
const ReplyForm* CodeLayouts::FormFor(std::size_t length) const {
  for (const auto& f : forms)
    if (length >= f.minLength && (!f.maxLength || length <= *f.maxLength)) return &f;
  return nullptr;
}

namespace {

// Throws on anything that is not the shape the web app's build writes.
std::size_t count(const json::value& v) {
  // Throws when the value is no number; the bound below rejects the rest with invalid_argument,
  // which Parse turns into its error text.
  auto n = v.to_number<std::int64_t>();
  if (n < 0 || n > 100000) throw std::invalid_argument("a count out of range");
  return static_cast<std::size_t>(n);
}

Entry parseEntry(const json::value& v) {
  const auto& o = v.as_object();
  Entry e;
  const auto kind = o.at("kind").as_string();
  e.index = count(o.at("index"));
  const auto& field = o.at("field");
  // A map field is written as [field, key]; a plain field as a single string.
  if (field.is_array()) {
    e.field = field.as_array().at(0).as_string();
    e.key = field.as_array().at(1).as_string();
  } else {
    e.field = field.as_string();
  }
  if (kind == "bits") {
    e.kind = Entry::Kind::Bits;
    e.lo = static_cast<int>(count(o.at("lo")));
    e.hi = static_cast<int>(count(o.at("hi")));
    // Keeps the whole range inside one byte, which Max's shift and the single-byte read and write
    // rely on.
    if (e.lo > e.hi || e.hi > 7) throw std::invalid_argument("a bit range out of a byte");
  } else if (kind == "text" || kind == "bytes") {
    e.kind = kind == "text" ? Entry::Kind::Text : Entry::Kind::Bytes;
    e.length = count(o.at("length"));
  } else if (kind == "u16") {
    e.kind = Entry::Kind::U16;
    // Any order text other than "high-first" means low byte first.
    e.highFirst = o.at("order").as_string() == "high-first";
  } else {
    // An unknown kind fails the whole Parse, not just this entry.
    throw std::invalid_argument("an entry of unknown kind");
  }
  return e;
}

std::vector<Entry> parseLayout(const json::value& v) {
  std::vector<Entry> out;
  for (const auto& e : v.as_array()) out.push_back(parseEntry(e));
  return out;
}

// Where a value is stored. For a plain field this is the record's own key, created as null when
// missing. For a map field it is the key inside the object under `field`; a value there that is
// not an object is replaced by an empty one first.
json::value* slot(json::object& record, const Entry& e) {
  if (e.key.empty()) return &record[e.field];
  auto& map = record[e.field];
  if (!map.is_object()) map = json::object();
  return &map.as_object()[e.key];
}

// The read-only counterpart of slot: null when the field is absent, or for a map field when its
// value is not an object or lacks the key.
const json::value* lookup(const json::object& record, const Entry& e) {
  const auto* v = record.if_contains(e.field);
  if (!v || e.key.empty()) return v;
  return v->is_object() ? v->as_object().if_contains(e.key) : nullptr;
}

// A record value as a whole number, as the pages count it: anything that is
// no number counts as 0, and a fraction is cut towards zero.
std::int64_t number(const json::value* v) {
  if (!v) return 0;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
  // 9e18 stays below the int64 maximum (about 9.22e18), so the cast is defined. Larger values, NaN
  // and infinities fall through to 0. Example: -3.7 becomes -3.
  if (v->is_double() && std::isfinite(v->get_double()) && std::abs(v->get_double()) < 9e18)
    return static_cast<std::int64_t>(std::trunc(v->get_double()));
  // Booleans count as 1 and 0; strings, null, arrays and objects count as 0.
  if (v->is_bool()) return v->get_bool() ? 1 : 0;
  return 0;
}

// Texts hold one character per byte, the character's code being the byte, as
// the pages read them; in JSON that is the UTF-8 of code points 0 to 255.
std::string latin1ToUtf8(const std::uint8_t* at, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    if (at[i] < 0x80) {
      out.push_back(static_cast<char>(at[i]));
    } else {
      // Two-byte UTF-8 for 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xc0 | (at[i] >> 6)));
      out.push_back(static_cast<char>(0x80 | (at[i] & 0x3f)));
    }
  }
  return out;
}

// The character codes of a UTF-8 text, each cut to a byte as the pages do.
std::vector<std::uint8_t> utf8CodesAsBytes(std::string_view s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte alone. A byte from 0x80 to 0xBF, which UTF-8
    // uses only inside a sequence, is taken here as a two-byte lead.
    const std::size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    // Keeps the lead byte's payload bits: the mask is 0x1f for n = 2, 0x0f for 3 and 0x07 for 4.
    std::uint32_t code = n == 1 ? c : c & (0xff >> (n + 1));
    // Stops at the end of the text, so a cut-off sequence yields a partial code; `i += n` may then
    // step past the end, which ends the outer loop.
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) code = (code << 6) | (s[i + k] & 0x3f);
    // A character beyond the 16-bit range counts as two in the pages' texts.
    if (code > 0xffff) {
      // Both UTF-16 surrogates, each cut to its low byte. For U+1F600, code - 0x10000 = 0xF600, so
      // the bytes are 0x3D (of 0xD83D) and 0x00 (of 0xDE00).
      out.push_back(static_cast<std::uint8_t>((0xd800 + ((code - 0x10000) >> 10)) & 0xff));
      out.push_back(static_cast<std::uint8_t>((0xdc00 + ((code - 0x10000) & 0x3ff)) & 0xff));
    } else {
      out.push_back(static_cast<std::uint8_t>(code & 0xff));
    }
    i += n;
  }
  return out;
}

}  // namespace

std::optional<Layouts> Layouts::Parse(std::string_view text, std::string& error) {
  try {
    Layouts out;
    const auto root = json::parse(text);
    for (const auto& [code, v] : root.as_object()) {
      CodeLayouts c;
      const auto& o = v.as_object();
      for (const auto& m : o.at("momentary").as_array()) c.momentary.emplace_back(m.as_string());
      for (const auto& fv : o.at("forms").as_array()) {
        const auto& f = fv.as_object();
        ReplyForm form;
        form.minLength = count(f.at("minLength"));
        if (const auto* max = f.if_contains("maxLength")) form.maxLength = count(*max);
        form.read = parseLayout(f.at("read"));
        for (const auto& [cmd, p] : f.at("writes").as_object()) {
          Payload payload;
          payload.length = count(p.as_object().at("length"));
          payload.layout = parseLayout(p.as_object().at("layout"));
          for (const auto& e : payload.layout)
            if (e.index + e.Span() > payload.length) throw std::invalid_argument("an entry past its payload");
          form.writes.emplace(std::string(cmd), std::move(payload));
        }
        c.forms.push_back(std::move(form));
      }
      // The code key is decimal text. A non-numeric key makes stoi throw, which fails Parse. Keys
      // such as "7" and "07" give the same code, and emplace keeps the first.
      out.codes_.emplace(std::stoi(std::string(code)), std::move(c));
    }
    return out;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

// The first file at that path that parses wins; the parse error is dropped. With no such file, an
// empty Layouts results, whose Code returns null for every code.
Layouts Layouts::FromApp(std::span<const http::EmbeddedFile> app) {
  for (const auto& f : app) {
    if (f.path != "/device-layouts.json") continue;
    std::string error;
    if (auto parsed = Parse(f.data, error)) return std::move(*parsed);
  }
  return Layouts();
}

const CodeLayouts* Layouts::Code(int code) const {
  const auto it = codes_.find(code);
  return it == codes_.end() ? nullptr : &it->second;
}

// Ascending order, as the map keeps its keys.
std::vector<int> Layouts::Codes() const {
  std::vector<int> out;
  for (const auto& [code, c] : codes_) out.push_back(code);
  return out;
}

// Entries are applied in layout order, so a later entry for the same field and key overwrites an
// earlier one.
json::object ReadFields(const ReplyForm& form, std::span<const std::uint8_t> data) {
  json::object record;
  for (const auto& e : form.read) {
    if (e.index + e.Span() > data.size()) continue;
    const auto* at = data.data() + e.index;
    switch (e.kind) {
      case Entry::Kind::Bits:
        *slot(record, e) = (at[0] >> e.lo) & e.Max();
        break;
      case Entry::Kind::U16:
        *slot(record, e) = e.highFirst ? (at[0] << 8) | at[1] : (at[1] << 8) | at[0];
        break;
      case Entry::Kind::Text:
        *slot(record, e) = latin1ToUtf8(at, e.length);
        break;
      case Entry::Kind::Bytes: {
        json::array list;
        for (std::size_t i = 0; i < e.length; ++i) list.push_back(at[i]);
        *slot(record, e) = std::move(list);
        break;
      }
    }
  }
  return record;
}

std::vector<std::uint8_t> WritePayload(const Payload& payload, const json::object& record) {
  // Starts zeroed, so positions no entry covers stay 0.
  std::vector<std::uint8_t> out(payload.length, 0);
  for (const auto& e : payload.layout) {
    const auto* v = lookup(record, e);
    auto* at = out.data() + e.index;
    switch (e.kind) {
      case Entry::Kind::Bits:
        // OR-ed in, so several Bits entries can share a byte. The value is masked first so it
        // cannot spill: lo 4, hi 6 with value 9 gives (9 & 7) << 4 = 0x10, and -1 gives 7.
        at[0] |= static_cast<std::uint8_t>((number(v) & e.Max()) << e.lo);
        break;
      case Entry::Kind::U16: {
        const auto n = number(v);
        // Only the low 16 bits are kept: 70000 is written as 0x1170.
        const auto low = static_cast<std::uint8_t>(n & 0xff), high = static_cast<std::uint8_t>((n >> 8) & 0xff);
        at[0] = e.highFirst ? high : low;
        at[1] = e.highFirst ? low : high;
        break;
      }
      case Entry::Kind::Text: {
        const auto codes = v && v->is_string() ? utf8CodesAsBytes(v->get_string()) : std::vector<std::uint8_t>();
        // The text is cut to `length` or padded with zeros.
        for (std::size_t i = 0; i < e.length; ++i) at[i] = i < codes.size() ? codes[i] : 0;
        break;
      }
      case Entry::Kind::Bytes: {
        const auto* list = v && v->is_array() ? &v->get_array() : nullptr;
        for (std::size_t i = 0; i < e.length; ++i)
          at[i] = list && i < list->size() ? static_cast<std::uint8_t>(number(&(*list)[i]) & 0xff) : 0;
        break;
      }
    }
  }
  return out;
}

// Starts from the read entries that are Bits or U16 without a key and not momentary, adds each
// command whose whole layout is plain and carries such a field, and finally drops fields that no
// command carries.
std::map<std::string, PlainField> PlainFields(const CodeLayouts& code, const ReplyForm& form) {
  const auto isMomentary = [&](const std::string& name) {
    return std::find(code.momentary.begin(), code.momentary.end(), name) != code.momentary.end();
  };
  const auto isPlain = [](const Entry& e) {
    return (e.kind == Entry::Kind::Bits || e.kind == Entry::Kind::U16) && e.key.empty();
  };
  std::map<std::string, PlainField> out;
  for (const auto& e : form.read)
    if (isPlain(e) && !isMomentary(e.field)) out[e.field] = PlainField{e.field, e.Max(), {}};
  for (const auto& [cmd, payload] : form.writes) {
    // A command that carries a text, a byte list or a map field has write
    // rules beyond its layout (labels, addresses): none of it is offered.
    if (!std::all_of(payload.layout.begin(), payload.layout.end(), isPlain)) continue;
    for (const auto& e : payload.layout) {
      const auto it = out.find(e.field);
      // Only fields already taken from the read layout get commands; a plain write entry for any
      // other field is ignored. Each command is listed once, in name order.
      if (it != out.end() && std::find(it->second.cmds.begin(), it->second.cmds.end(), cmd) == it->second.cmds.end())
        it->second.cmds.push_back(cmd);
    }
  }
  std::erase_if(out, [](const auto& kv) { return kv.second.cmds.empty(); });
  return out;
}

}  // namespace corvane::device
