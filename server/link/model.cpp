/*
 * Converts between the browser's JSON messages and device frame records. DecodeReq parses text and
 * binds its members into a Req through the reqMembers table; ToDataPack then maps the command name
 * to its code through Xmap and fills the type bytes for the transport. In the other direction,
 * FromReply maps a reply record's code back to a name, and Resp::JSON normalises the code and
 * message before writing the text.
 */
#include "link/model.h"

#include "route/jsonbind.h"

#include <boost/beast/http/status.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace corvane::link {
namespace jsonbind = route::jsonbind;


namespace json = boost::json;
namespace beast_http = boost::beast::http;

namespace {

// Type bytes of a request frame: serial sends 0x00 and the request's device code, LAN sends 0x20
// and 0xFF.
constexpr std::uint8_t kSerialType1 = 0x00;
constexpr std::uint8_t kLanType1 = 0x20;
constexpr std::uint8_t kLanType3 = 0xFF;

// Keeps only the low 8 bits: 257 becomes 1, -1 becomes 255.
std::uint8_t low8(std::int64_t v) { return static_cast<std::uint8_t>(v); }

const std::vector<jsonbind::Member<Req>>& reqMembers() {
  // Built once on the first call; pairs each JSON member name with the Req field it fills.
  static const std::vector<jsonbind::Member<Req>> members = {
      jsonbind::Field("cmd", &Req::Cmd),
      jsonbind::Field("deviceId", &Req::DeviceId),
      jsonbind::Field("screenId", &Req::ScreenId),
      jsonbind::Field("deviceCode", &Req::DeviceCode),
      jsonbind::Field("ip", &Req::IP),
      jsonbind::Field("data", &Req::Data),
  };
  return members;
}

// Negative codes and codes Beast does not know give empty text; 200 gives "OK".
std::string statusText(int code) {
  if (code < 0) return {};
  beast_http::status status = beast_http::int_to_status(static_cast<unsigned>(code));
  if (status == beast_http::status::unknown) return {};
  return std::string(beast_http::obsolete_reason(status));
}

}  // namespace

DecodedReq DecodeReq(std::string_view text) {
  DecodedReq out;
  json::value value;
  if (auto failure = jsonbind::ParseJson(text, false, value)) {
    out.error = std::move(failure);
    return out;
  }
  out.error = jsonbind::BindObject<Req>(value, reqMembers(), out.req);
  return out;
}

std::optional<lib::DataPack> ToDataPack(const Req& req, Transport transport) {
  std::optional<std::uint8_t> code = Xmap.Code(req.Cmd);
  if (!code) return std::nullopt;
  lib::DataPack pack;
  const bool serial = transport == Transport::Serial;
  pack.DeviceType1 = serial ? kSerialType1 : kLanType1;
  pack.DeviceType2 = low8(req.ScreenId);
  pack.DeviceType3 = serial ? low8(req.DeviceCode) : kLanType3;
  pack.DeviceId = low8(req.DeviceId);
  pack.Command = *code;
  pack.Data.reserve(req.Data.size());
  for (std::int64_t v : req.Data) pack.Data.push_back(low8(v));
  return pack;
}

std::string Resp::JSON() const {
  int code = Code;
  std::string message;
  // An error message overrides any Code with 500.
  if (const RespError* error = std::get_if<RespError>(&Message)) {
    code = 500;
    message = error->text;
  } else {
    message = std::get<std::string>(Message);
  }
  // Applied after the error case, so Code 0 with an empty message is written as 200 and "OK".
  if (code == 0) code = 200;
  if (message.empty()) message = statusText(code);

  // Absent Data is written as null, not as an empty array.
  json::value data = nullptr;
  if (Data) {
    json::array list;
    list.reserve(Data->size());
    for (std::uint8_t b : *Data) list.emplace_back(b);
    data = std::move(list);
  }
  // json::object keeps members in insertion order.
  return json::serialize(json::object{
      {"code", code},
      {"message", message},
      {"cmd", Cmd},
      {"deviceId", DeviceId},
      {"screenId", ScreenId},
      {"deviceCode", DeviceCode},
      {"ip", IP},
      {"data", std::move(data)},
  });
}

Resp Resp::From(const Req& req) const {
  // Every other member, the error message included, is kept from this reply.
  Resp copy = *this;
  copy.Cmd = req.Cmd;
  copy.DeviceId = req.DeviceId;
  return copy;
}

Resp ErrorResp(std::string text) {
  Resp resp;
  resp.Message = RespError{std::move(text)};
  return resp;
}

std::optional<Resp> FromReply(const lib::DataPack& reply, std::string_view ip) {
  // An unknown command code gives no reply, so the caller sends nothing for that frame.
  std::optional<std::string_view> name = Xmap.Name(reply.Command);
  if (!name) return std::nullopt;
  Resp resp;
  resp.Cmd = std::string(*name);
  resp.DeviceId = reply.DeviceId;
  resp.ScreenId = reply.DeviceType2;
  resp.DeviceCode = reply.DeviceType3;
  resp.IP = std::string(ip);
  resp.Data = reply.Data;
  return resp;
}

}  // namespace corvane::link
