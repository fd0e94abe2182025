// Browser messages: any text decodes to a request or a readable error; the
// error reply made from what did decode is valid JSON; a decoded request
// written back as JSON decodes to itself; its frame carries its own length
// and checksum on both transports.
#include "check.h"
#include "lib/pack.h"
#include "link/model.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
namespace json = boost::json;
namespace lib = corvane::lib;
namespace link = corvane::link;

json::value asJson(const link::Req& req) {
  json::array data;
  for (std::int64_t v : req.Data) data.emplace_back(v);
  return json::object{{"cmd", req.Cmd},           {"deviceId", req.DeviceId}, {"screenId", req.ScreenId},
                      {"deviceCode", req.DeviceCode}, {"ip", req.IP},         {"data", std::move(data)}};
}

void checkFrame(const link::Req& req, link::Transport transport) {
  auto pack = link::ToDataPack(req, transport);
  FUZZ_CHECK(pack.has_value() == link::Xmap.Code(req.Cmd).has_value(), "frame made for an unknown command");
  if (!pack) return;
  // The message limit of the links keeps real requests far below the length
  // field's range; longer data cannot be framed.
  if (pack->Data.size() > lib::kMaxFrameLength - 11) return;
  std::vector<std::uint8_t> frame = lib::RequestFrame(*pack);
  FUZZ_CHECK(frame.size() == req.Data.size() + 11, "frame length");
  FUZZ_CHECK(frame[1] + 256u * frame[2] == frame.size(), "length field");
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 2 < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  FUZZ_CHECK(frame[frame.size() - 2] == sum, "checksum");
  FUZZ_CHECK(frame[6] == 0 && frame.back() == lib::kFrameEnd, "fixed bytes");
  for (std::size_t i = 0; i < req.Data.size(); ++i) {
    FUZZ_CHECK(frame[9 + i] == static_cast<std::uint8_t>(req.Data[i]), "data byte");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::QuietLogger();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  link::DecodedReq decoded = link::DecodeReq(text);

  // What the links answer a message that fails, and what they answer with
  // the request's own members: both must be JSON a browser can parse.
  link::Resp error = link::ErrorResp(decoded.error.value_or("")).From(decoded.req);
  boost::system::error_code ec;
  json::value reply = json::parse(error.JSON(), ec);
  FUZZ_CHECK(!ec, "error reply is not JSON");
  FUZZ_CHECK(reply.at("cmd").as_string() == decoded.req.Cmd, "error reply lost cmd");
  if (decoded.error) {
    FUZZ_CHECK(!decoded.error->empty(), "empty error text");
    FUZZ_CHECK(reply.at("code").as_int64() == 500, "error reply code");
    return 0;
  }

  link::DecodedReq again = link::DecodeReq(json::serialize(asJson(decoded.req)));
  FUZZ_CHECK(!again.error, "a decoded request written back does not decode");
  FUZZ_CHECK(again.req == decoded.req, "a decoded request written back decodes to another");

  checkFrame(decoded.req, link::Transport::Lan);
  checkFrame(decoded.req, link::Transport::Serial);
  return 0;
}
