/*
 * Checks device::Layouts, parsed from the web app build's device-layouts.json, against golden
 * frames. For each device code, every golden case's data is read through the form chosen by its
 * length. The fields read are compared both ways with the expected ones. Each write command's
 * payload is then rebuilt from those fields and compared byte for byte. Further tests cover which
 * fields PlainFields offers and their ranges and commands. Others cover masking of values on
 * write, refusal of malformed layout JSON with a reason, and FromApp using only a readable
 * embedded /device-layouts.json.
 */
#include "device/layouts.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace device = corvane::device;
namespace http = corvane::http;
namespace json = boost::json;
using Bytes = std::vector<std::uint8_t>;

std::string fileText(const std::string& path) {
  // The file is read as raw bytes. A file that cannot be opened gives an empty string, which Parse
  // then refuses.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The layouts as the web app's build wrote them out; the same file the server embeds.
const device::Layouts& built() {
  // The layouts are parsed once for the whole run. On failure, only the first caller records the
  // failure, and every caller gets an empty Layouts, so lookups of any code find nothing.
  static const device::Layouts layouts = [] {
    const auto text = fileText(CORVANE_WEBAPP_DIST "/device-layouts.json");
    std::string error;
    auto parsed = device::Layouts::Parse(text, error);
    if (!parsed) ADD_FAILURE() << "device-layouts.json of the web app build (run script/build): " << error;
    return parsed ? std::move(*parsed) : device::Layouts();
  }();
  return layouts;
}

const json::array& goldenCases() {
  // The golden file is parsed once. Bad JSON or a missing "cases" key throws inside the calling
  // test, which then fails.
  static const json::value golden = json::parse(fileText(CORVANE_TESTDATA "/device_layouts_golden.json"));
  return golden.at("cases").as_array();
}

Bytes bytesOf(const json::value& v) {
  Bytes out;
  // Each golden byte is a JSON number; the cast keeps its low eight bits.
  for (const auto& b : v.as_array()) out.push_back(static_cast<std::uint8_t>(b.to_number<int>()));
  return out;
}

class GoldenFrames : public ::testing::TestWithParam<int> {};

// Every field the pages' codecs read from a frame, and every payload they
// build from that record, the server's reader and writer give alike.
TEST_P(GoldenFrames, ReadAndWriteAsThePagesCodecs) {
  const auto* code = built().Code(GetParam());
  ASSERT_NE(code, nullptr);
  int seen = 0;
  for (const auto& cv : goldenCases()) {
    const auto& c = cv.as_object();
    // Cases of other codes are skipped. seen counts this code's cases, so the check at the end
    // fails a code with no golden case.
    if (c.at("code").to_number<int>() != GetParam()) continue;
    ++seen;
    SCOPED_TRACE(std::string(c.at("name").as_string()));
    const auto data = bytesOf(c.at("data"));
    // The form is chosen by data length: code 2, for example, has separate forms for 60 and 59
    // bytes.
    const auto* form = code->FormFor(data.size());
    ASSERT_NE(form, nullptr);
    const auto fields = device::ReadFields(*form, data);
    const auto& expected = c.at("fields").as_object();
    // This loop requires every expected field to be read with an equal value. The loop after it
    // requires the reader to produce no field the golden case lacks.
    for (const auto& [name, value] : expected) {
      ASSERT_TRUE(fields.contains(name)) << name;
      EXPECT_EQ(fields.at(name), value) << name;
    }
    for (const auto& [name, value] : fields) EXPECT_TRUE(expected.contains(name)) << "not read by the pages: " << name;
    const auto& writes = c.at("writes").as_object();
    // An equal count plus a lookup of each command means the form has exactly the golden case's
    // write commands.
    EXPECT_EQ(writes.size(), form->writes.size());
    for (const auto& [cmd, payload] : writes) {
      const auto it = form->writes.find(cmd);
      ASSERT_NE(it, form->writes.end()) << cmd;
      // Payloads are built from the fields just read, so a fault in either the reader or the
      // writer shows here.
      EXPECT_EQ(device::WritePayload(it->second, fields), bytesOf(payload)) << cmd;
    }
  }
  EXPECT_GT(seen, 0);
}

INSTANTIATE_TEST_SUITE_P(DeviceCodes, GoldenFrames, ::testing::Values(2, 6, 135, 138, 139),
                         [](const auto& info) { return "code_" + std::to_string(info.param); });

TEST(DeviceLayouts, CoverTheCodesOfTheGoldenFrames) {
  // The set and order must equal GoldenFrames' parameter list, so a code added to the layouts
  // without golden frames fails.
  EXPECT_EQ(built().Codes(), (std::vector<int>{2, 6, 135, 138, 139}));
}

struct PlainCase {
  const char* name;
  int code;
  std::size_t replyLength;
  std::vector<std::string> offered;
  std::vector<std::string> withheld;
};

class PlainFieldsOf : public ::testing::TestWithParam<PlainCase> {};

// Fields with write rules of their own (texts, labels, addresses, the MAC,
// momentary switches) are never offered; plain numbers written back whole are.
TEST_P(PlainFieldsOf, OfferOnlyFieldsWrittenBackWhole) {
  const auto& p = GetParam();
  const auto* code = built().Code(p.code);
  ASSERT_NE(code, nullptr);
  // replyLength chooses the form, so code 2's 60 and 59 cases check different field sets.
  const auto* form = code->FormFor(p.replyLength);
  ASSERT_NE(form, nullptr);
  const auto fields = device::PlainFields(*code, *form);
  for (const auto& name : p.offered) EXPECT_TRUE(fields.contains(name)) << name;
  for (const auto& name : p.withheld) EXPECT_FALSE(fields.contains(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PlainFieldsOf,
    ::testing::Values(
        PlainCase{"code_2_long", 2, 60, {"FalseColor", "Brightness", "LevelMeterNew", "MV4Source"},
                  {"LevelMeter", "Tally", "UMDEN", "deviceName", "sigForBuff"}},
        PlainCase{"code_2_short", 2, 59, {"LevelMeter", "Volume"}, {"LevelMeterNew", "UMDColor"}},
        PlainCase{"code_135", 135, 55, {"FullMode", "Tally"}, {"deviceName"}},
        PlainCase{"code_138", 138, 47, {"colortemp", "DisplayMode", "source"}, {"sigForBuff"}},
        PlainCase{"code_139", 139, 143, {"RedOffset", "FalseColorTable", "KnobConfig", "Zoom"},
                  {"Reset", "MAC", "IPAddress", "DHCP", "SerialNo", "GPIS", "Tally"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceLayouts, PlainFieldsKnowTheirRangeAndCommands) {
  const auto* code = built().Code(139);
  ASSERT_NE(code, nullptr);
  const auto fields = device::PlainFields(*code, *code->FormFor(143));
  EXPECT_EQ(fields.at("FalseColor").max, 7);
  EXPECT_EQ(fields.at("FalseColor").cmds, std::vector<std::string>{"funcs"});
  EXPECT_EQ(fields.at("RedOffset").max, 0xffff);
}

// A value wider than its bits never spills into the neighbours.
TEST(DeviceLayouts, WriteCutsEachValueToItsBits) {
  const auto* code = built().Code(2);
  ASSERT_NE(code, nullptr);
  const auto& funcs = code->FormFor(60)->writes.at("funcs");
  // 0x1f and -1 both carry more bits than their fields hold.
  const auto out = device::WritePayload(funcs, json::object{{"FalseColor", 0x1f}, {"Timecode", -1}});
  ASSERT_EQ(out.size(), 5u);
  // Byte 2 must hold only bits belonging to those two fields; a spilled bit would change it.
  EXPECT_EQ(out[2], 0x70 | 0x0c);
}

struct BadLayout {
  const char* name;
  const char* json;
};

class RefusedLayouts : public ::testing::TestWithParam<BadLayout> {};

TEST_P(RefusedLayouts, AreRefusedWithAReason) {
  std::string error;
  // Each malformed text must yield an empty result and also fill error.
  EXPECT_FALSE(device::Layouts::Parse(GetParam().json, error));
  EXPECT_FALSE(error.empty());
}

// The cases are truncated JSON, a bit range 4 to 9 that crosses a byte, a u16 entry at index 0 of
// a one-byte payload, and an unknown read kind.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusedLayouts,
    ::testing::Values(
        BadLayout{"not_json", "{"},
        BadLayout{"bits_past_a_byte",
                  R"({"2":{"momentary":[],"forms":[{"minLength":1,"read":[{"kind":"bits","index":0,"field":"A","lo":4,"hi":9}],"writes":{}}]}})"},
        BadLayout{"entry_past_its_payload",
                  R"({"2":{"momentary":[],"forms":[{"minLength":1,"read":[],"writes":{"x":{"length":1,"layout":[{"kind":"u16","index":0,"field":"A","order":"low-first"}]}}}]}})"},
        BadLayout{"unknown_kind",
                  R"({"2":{"momentary":[],"forms":[{"minLength":1,"read":[{"kind":"float","index":0,"field":"A"}],"writes":{}}]}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The server takes its layouts from the app it carries: a binary without the
// file, or with a broken one, reads no screen rather than a wrong one.
TEST(DeviceLayouts, FromTheCarriedAppOnlyItsLayoutsFile) {
  const std::string text = fileText(CORVANE_WEBAPP_DIST "/device-layouts.json");
  const http::EmbeddedFile withFile[] = {{"/index.html", "<html></html>"}, {"/device-layouts.json", text}};
  // The embedded file must give the same codes as the build file. A missing file and an unparsable
  // one both give a Layouts with no codes.
  EXPECT_EQ(device::Layouts::FromApp(withFile).Codes(), built().Codes());
  const http::EmbeddedFile without[] = {{"/index.html", "<html></html>"}};
  EXPECT_TRUE(device::Layouts::FromApp(without).Codes().empty());
  const http::EmbeddedFile broken[] = {{"/device-layouts.json", "{"}};
  EXPECT_TRUE(device::Layouts::FromApp(broken).Codes().empty());
}

}  // namespace
