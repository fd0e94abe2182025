/*
 * Exercises the link model on its own: the Xmap table between command names and codes, DecodeReq
 * turning a page's JSON text into a Req (keeping what it read when it fails), ToDataPack building
 * device frames, Resp writing its JSON and copying request members with From, and FromReply
 * turning parsed device frames back into replies. Request and reply frames are checked against
 * golden cases read once from frames.json, shared with the browser's tests. QuietLog silences the
 * logger while the frame cases run, since building and finding frames logs DEBUG lines.
 */
#include "link/model.h"

#include "zlog/zlog.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::link {
// gtest prints Req values in failure messages through this; it must be in corvane::link so
// argument-dependent lookup finds it.
void PrintTo(const Req& r, std::ostream* os) {
  *os << "Req{cmd=" << r.Cmd << " deviceId=" << r.DeviceId << " screenId=" << r.ScreenId
      << " deviceCode=" << r.DeviceCode << " ip=" << r.IP << " data=" << ::testing::PrintToString(r.Data)
      << "}";
}
}  // namespace corvane::link

namespace {

namespace json = boost::json;
namespace lib = corvane::lib;
namespace link = corvane::link;
namespace zlog = corvane::zlog;
using Bytes = std::vector<std::uint8_t>;
using link::Req;
using link::Resp;

// Reads whitespace-separated hex tokens, each cut to a byte: "5A 0F" gives {0x5A, 0x0F}. A token
// that is not hex makes stoul throw.
Bytes bytesFromHex(std::string_view text) {
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

// The golden frames shared with the browser's tests.
const json::object& frames() {
  // Loaded on first use and kept for the whole run; a missing or malformed file leaves parse with
  // bad text and makes it throw.
  static const json::object golden = [] {
    std::ifstream in(CORVANE_TESTDATA "/frames.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text).as_object();
  }();
  return golden;
}

// Copies each case object of the named group; at() throws when the group is absent.
std::vector<json::object> cases(std::string_view group) {
  std::vector<json::object> out;
  for (const json::value& c : frames().at(group).as_array()) out.push_back(c.as_object());
  return out;
}

// Each case names its own test through its "name" member.
std::string caseName(const ::testing::TestParamInfo<json::object>& info) {
  return std::string(info.param.at("name").as_string());
}

// Keeps the logger's DEBUG lines (frames built, frames found) off the test output.
class QuietLog {
 public:
  // Raises the threshold to Fatal and discards whatever still passes, for as long as the object
  // lives; the destructor restores the default settings.
  QuietLog() { zlog::Logger.Configure({.threshold = zlog::Level::Fatal, .sink = [](std::string_view) { return true; }}); }
  ~QuietLog() { zlog::Logger.Configure({}); }
};

// ---------------------------------------------------------------- Xmap

TEST(Xmap, HoldsTheSixteenCommands) {
  const std::vector<std::pair<std::string_view, int>> expected = {
      {"source", 0},    {"picture", 1},  {"marker", 2},  {"audio", 3},     {"funcs", 4},
      {"umd", 5},       {"display", 8},  {"frame", 9},   {"port", 10},     {"gpi", 11},
      {"system", 12},   {"read", 254},   {"search", 255}, {"fpga_id", 240}, {"write_mac", 241},
      {"read_mac", 242},
  };
  // Each pair is checked in both directions, name to code and code back to name.
  for (const auto& [name, code] : expected) {
    EXPECT_EQ(link::Xmap.Code(name), code) << name;
    EXPECT_EQ(link::Xmap.Name(static_cast<std::uint8_t>(code)), name) << code;
  }
}

// Sixteen distinct codes in Entries means no code is shared; each of the other byte values must
// map to no name.
TEST(Xmap, EveryOtherCodeHasNoName) {
  std::set<int> named;
  for (const auto& [name, code] : link::Xmap.Entries()) named.insert(code);
  ASSERT_EQ(named.size(), 16u) << "two names share a code";
  for (int code = 0; code < 256; ++code) {
    if (named.count(code)) continue;
    EXPECT_FALSE(link::Xmap.Name(static_cast<std::uint8_t>(code))) << code;
  }
}

// Code lookup neither folds case nor trims blanks; an empty or unlisted name gives nothing.
TEST(Xmap, NamesMatchExactly) {
  EXPECT_FALSE(link::Xmap.Code("Read"));
  EXPECT_FALSE(link::Xmap.Code("read "));
  EXPECT_FALSE(link::Xmap.Code(""));
  EXPECT_FALSE(link::Xmap.Code("broadcast"));
}

// ------------------------------------------------------------ DecodeReq

struct DecodeCase {
  std::string name;
  std::string text;
  Req expected;
};

class DecodeReqTest : public ::testing::TestWithParam<DecodeCase> {};

// A successful decode must report no error and give exactly the expected Req, compared with ==.
TEST_P(DecodeReqTest, Decodes) {
  link::DecodedReq decoded = link::DecodeReq(GetParam().text);
  EXPECT_FALSE(decoded.error) << *decoded.error;
  EXPECT_EQ(decoded.req, GetParam().expected);
}

// Builds a Req with 0 and "" as defaults, so each case lists only the members it sets.
Req req(std::string cmd, std::int64_t deviceId, std::int64_t screenId = 0, std::int64_t deviceCode = 0,
        std::string ip = "", std::vector<std::int64_t> data = {}) {
  return Req{std::move(cmd), deviceId, screenId, deviceCode, std::move(ip), std::move(data)};
}

// Member names match in any case, but the exact spelling wins over another casing whichever comes
// first. null counts as absent, and a null inside data as 0. Integers are kept whole, negatives
// and INT64_MAX included, with no cut to a byte.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecodeReqTest,
    ::testing::Values(
        DecodeCase{"AllMembers",
                   R"({"cmd":"picture","deviceId":1,"screenId":4,"deviceCode":139,"ip":"10.0.0.7","data":[3,4]})",
                   req("picture", 1, 4, 139, "10.0.0.7", {3, 4})},
        DecodeCase{"AbsentMembersAreZero", "{}", Req{}},
        DecodeCase{"NamesInAnyCase",
                   R"({"CMD":"read","DEVICEID":3,"ScreenId":2,"DeviceCODE":6,"IP":"a","Data":[1]})",
                   req("read", 3, 2, 6, "a", {1})},
        DecodeCase{"UnknownMembersIgnored", R"({"cmd":"read","extra":{"x":[1.5]},"deviceIds":"x"})",
                   req("read", 0)},
        DecodeCase{"NullIsAbsent", R"({"cmd":null,"deviceId":null,"data":null,"ip":null})", Req{}},
        DecodeCase{"NullElementIsZero", R"({"data":[1,null,3]})", req("", 0, 0, 0, "", {1, 0, 3})},
        DecodeCase{"ExactSpellingWinsBefore", R"({"cmd":"read","CMD":"x"})", req("read", 0)},
        DecodeCase{"ExactSpellingWinsAfter", R"({"CMD":"x","cmd":"read"})", req("read", 0)},
        DecodeCase{"NumbersKeptWhole", R"({"deviceId":-1,"screenId":9223372036854775807,"data":[256,-1]})",
                   req("", -1, INT64_MAX, 0, "", {256, -1})},
        DecodeCase{"EmptyDataList", R"({"cmd":"read","data":[]})", req("read", 0)},
        DecodeCase{"BlanksAroundTheObject", " \n{\"cmd\":\"read\"}\t", req("read", 0)}),
    [](const auto& info) { return info.param.name; });

// A failing text, the cmd and deviceId the partial Req must still hold, and a piece the error must
// contain.
struct DecodeFailure {
  std::string name;
  std::string text;
  std::string cmd;          // what the error reply can still carry
  std::int64_t deviceId;
  std::string mentions;     // a part of the error text
};

class DecodeReqFailureTest : public ::testing::TestWithParam<DecodeFailure> {};

// A bad member does not hide the others: {"cmd":"picture","deviceId":4,"data":[1,2.5]} still keeps
// cmd "picture" and deviceId 4. When the text is not an object at all, nothing is kept.
TEST_P(DecodeReqFailureTest, FailsWithAReadableErrorAndKeepsWhatItRead) {
  link::DecodedReq decoded = link::DecodeReq(GetParam().text);
  ASSERT_TRUE(decoded.error) << "decoded without error";
  EXPECT_NE(decoded.error->find(GetParam().mentions), std::string::npos) << *decoded.error;
  EXPECT_EQ(decoded.req.Cmd, GetParam().cmd);
  EXPECT_EQ(decoded.req.DeviceId, GetParam().deviceId);
}

// BadMemberBeforeCmd shows that members after the bad one in the text are still read: cmd "funcs"
// and deviceId 9 follow the failing data.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecodeReqFailureTest,
    ::testing::Values(
        DecodeFailure{"NotJson", "hello", "", 0, "invalid JSON"},
        DecodeFailure{"EmptyText", "", "", 0, "invalid JSON"},
        DecodeFailure{"TrailingText", R"({"cmd":"read"} x)", "", 0, "invalid JSON"},
        DecodeFailure{"NotAnObject", "[1,2]", "", 0, "expected a JSON object"},
        DecodeFailure{"FractionInData", R"({"cmd":"picture","deviceId":4,"data":[1,2.5]})", "picture", 4,
                      "member \"data\": element 1: expected an integer"},
        DecodeFailure{"TextInData", R"({"cmd":"picture","deviceId":4,"data":["1"]})", "picture", 4,
                      "member \"data\": element 0: expected an integer, got a text"},
        DecodeFailure{"DataNotAList", R"({"cmd":"read","deviceId":2,"data":5})", "read", 2,
                      "member \"data\": expected a list of integers, got a number"},
        DecodeFailure{"TextInDeviceId", R"({"cmd":"read","deviceId":"1"})", "read", 0,
                      "member \"deviceId\": expected an integer, got a text"},
        DecodeFailure{"NumberAsCmd", R"({"cmd":5,"deviceId":3})", "", 3, "member \"cmd\": expected a text"},
        DecodeFailure{"TrueAsScreenId", R"({"cmd":"read","deviceId":3,"screenId":true})", "read", 3,
                      "member \"screenId\""},
        DecodeFailure{"IntegerBeyond64Bits", R"({"cmd":"read","deviceId":1,"screenId":18446744073709551615})",
                      "read", 1, "beyond the 64-bit range"},
        DecodeFailure{"HugeIntegerInData", R"({"cmd":"read","deviceId":1,"data":[1e30]})", "read", 1,
                      "beyond the 64-bit range"},
        DecodeFailure{"BadMemberBeforeCmd", R"({"data":[0.5],"cmd":"funcs","deviceId":9})", "funcs", 9,
                      "member \"data\""}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------ request frames

class RequestFrameTest : public ::testing::TestWithParam<json::object> {
  // Keeps the DEBUG lines from building frames off the output while each case runs.
  QuietLog quiet_;
};

// Each golden case gives an input message, a transport and the expected hex; a null expectation
// means the command is not in Xmap, so ToDataPack must give nothing. Both sides are compared as
// hex text so a failure shows readable bytes.
TEST_P(RequestFrameTest, MessageBecomesTheGoldenFrame) {
  const json::object& c = GetParam();
  link::DecodedReq decoded = link::DecodeReq(json::serialize(c.at("input")));
  ASSERT_FALSE(decoded.error) << *decoded.error;
  // Any transport text other than "lan" selects Serial.
  const auto transport = c.at("transport").as_string() == "lan" ? link::Transport::Lan : link::Transport::Serial;
  std::optional<lib::DataPack> pack = link::ToDataPack(decoded.req, transport);
  if (c.at("expected").is_null()) {
    EXPECT_FALSE(pack) << "a command not in Xmap must be dropped";
    return;
  }
  ASSERT_TRUE(pack);
  EXPECT_EQ(lib::HexBytes(pack->Build()), lib::HexBytes(bytesFromHex(c.at("expected").as_string())));
}

INSTANTIATE_TEST_SUITE_P(Golden, RequestFrameTest, ::testing::ValuesIn(cases("requests")), caseName);

TEST(ToDataPack, LanFrameCarriesNoResultAndNoFourthTypeByte) {
  auto pack = link::ToDataPack(req("read", 1), link::Transport::Lan);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->DeviceType4, 0);
  EXPECT_EQ(pack->Ret, 0);
  EXPECT_EQ(pack->DeviceType3, 0xFF);
}

// ---------------------------------------------------------- Resp JSON

struct RespCase {
  std::string name;
  Resp resp;
  std::string json;
};

class RespJsonTest : public ::testing::TestWithParam<RespCase> {};

// JSON always writes all eight members in the same order, normalising code and message on the way.
TEST_P(RespJsonTest, WritesAllEightMembersNormalised) { EXPECT_EQ(GetParam().resp.JSON(), GetParam().json); }

Resp resp(int code, std::variant<std::string, link::RespError> message,
          std::optional<Bytes> data = std::nullopt) {
  Resp r;
  r.Code = code;
  r.Message = std::move(message);
  r.Data = std::move(data);
  return r;
}

Resp withFields(Resp r) {
  r.Cmd = "picture";
  r.DeviceId = 1;
  r.ScreenId = 0;
  r.DeviceCode = 2;
  return r;
}

Resp broadcastDone() {
  Resp r = resp(200, "OK");
  r.Cmd = "broadcast";
  return r;
}

// Code 0 becomes 200. An empty message takes the status text of the code ("OK", "Not Found",
// "Internal Server Error"), or stays empty for a code without one, such as 799. A RespError forces
// 500 whatever the code. Absent data is written as null and empty data as [], and non-ASCII text
// stays unescaped.
INSTANTIATE_TEST_SUITE_P(
    Replies, RespJsonTest,
    ::testing::Values(
        RespCase{"WorkedReply", withFields(resp(0, "", Bytes{3, 4})),
                 R"({"code":200,"message":"OK","cmd":"picture","deviceId":1,"screenId":0,"deviceCode":2,"ip":"","data":[3,4]})"},
        RespCase{"EmptyDataIsAList", resp(200, "", Bytes{}),
                 R"({"code":200,"message":"OK","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":[]})"},
        RespCase{"BroadcastDone", broadcastDone(),
                 R"({"code":200,"message":"OK","cmd":"broadcast","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})"},
        RespCase{"ErrorIs500WithItsText", link::ErrorResp("Serial port busy"),
                 R"({"code":500,"message":"Serial port busy","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})"},
        RespCase{"ErrorOverridesTheCode", resp(200, link::RespError{"write failed"}, Bytes{1}),
                 R"({"code":500,"message":"write failed","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":[1]})"},
        RespCase{"ErrorWithoutTextGetsTheStatusText", resp(0, link::RespError{""}),
                 R"({"code":500,"message":"Internal Server Error","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})"},
        RespCase{"OtherCodeGetsItsStatusText", resp(404, ""),
                 R"({"code":404,"message":"Not Found","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})"},
        RespCase{"CodeWithoutStatusText", resp(799, ""),
                 R"({"code":799,"message":"","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})"},
        RespCase{"TextMessageKept", resp(0, "done"),
                 R"({"code":200,"message":"done","cmd":"","deviceId":0,"screenId":0,"deviceCode":0,"ip":"","data":null})"},
        RespCase{"TextsEscaped", link::ErrorResp("bad \"x\"\n端口"),
                 "{\"code\":500,\"message\":\"bad \\\"x\\\"\\n端口\",\"cmd\":\"\",\"deviceId\":0,\"screenId\":0,"
                 "\"deviceCode\":0,\"ip\":\"\",\"data\":null}"}),
    [](const auto& info) { return info.param.name; });

// From copies only Cmd and DeviceId from the request into a new Resp: the request's screenId 4,
// deviceCode 2 and ip are not taken, and base itself is unchanged.
TEST(RespFrom, TakesCmdAndDeviceIdOfTheFailedRequestOnly) {
  link::DecodedReq decoded =
      link::DecodeReq(R"({"cmd":"picture","deviceId":6,"screenId":4,"deviceCode":2,"ip":"10.0.0.1","data":[1.5]})");
  ASSERT_TRUE(decoded.error);
  const Resp base = link::ErrorResp(*decoded.error);
  const Resp reply = base.From(decoded.req);
  EXPECT_EQ(reply.JSON(), R"({"code":500,"message":"member \"data\": element 0: expected an integer, got a number )"
                          R"(with a fraction or exponent","cmd":"picture","deviceId":6,"screenId":0,"deviceCode":0,)"
                          R"("ip":"","data":null})");
  EXPECT_EQ(base.Cmd, "") << "From must leave the original as it was";
}

// Once Cmd and DeviceId are set back, the copy equals r, which shows that From keeps every other
// member.
TEST(RespFrom, KeepsEveryOtherMember) {
  Resp r = withFields(resp(200, "fine", Bytes{9}));
  r.IP = "10.1.1.1";
  Resp copy = r.From(req("read", 77, 5, 6, "x"));
  EXPECT_EQ(copy.Cmd, "read");
  EXPECT_EQ(copy.DeviceId, 77);
  copy.Cmd = r.Cmd;
  copy.DeviceId = r.DeviceId;
  EXPECT_EQ(copy, r);
}

// ---------------------------------------------------- reply frames

class ReplyFrameTest : public ::testing::TestWithParam<json::object> {
  QuietLog quiet_;
};

// HandlerData splits the buffer into frames and calls back once per frame; FromReply gives nothing
// for frames that get no reply, so got holds only the replies made, compared in order with the
// serialised expectation.
TEST_P(ReplyFrameTest, BufferBecomesTheGoldenReplies) {
  const json::object& c = GetParam();
  const std::string ip(c.at("ip").as_string());
  std::vector<std::string> got;
  lib::HandlerData(bytesFromHex(c.at("input").as_string()), [&](lib::DataPack pack) {
    if (auto r = link::FromReply(pack, ip)) got.push_back(r->JSON());
  });
  std::vector<std::string> expected;
  for (const json::value& r : c.at("expected").as_array()) expected.push_back(json::serialize(r));
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Golden, ReplyFrameTest, ::testing::ValuesIn(cases("replies")), caseName);

// a and b differ only in DeviceType1, DeviceType4 and Ret, so identical JSON shows that FromReply
// ignores those three.
TEST(FromReply, ResultAndFirstAndFourthTypeBytesAreNotPassedOn) {
  lib::DataPack a;
  a.Command = 0x01;
  a.DeviceType2 = 4;
  a.DeviceType3 = 139;
  lib::DataPack b = a;
  b.DeviceType1 = 0x20;
  b.DeviceType4 = 0x33;
  b.Ret = 0x01;
  EXPECT_EQ(link::FromReply(a, "")->JSON(), link::FromReply(b, "")->JSON());
}

}  // namespace
