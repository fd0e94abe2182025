/*
 * Writes the {"data", "message"} envelope as an HTTP reply. The status is taken from Code (0
 * becomes 200) and is forced to 500 when the message is an Error. An empty or absent message falls
 * back to the standard status text. Indentation comes from Pretty or a "pretty" query key.
 * WriteHttpError sends the same envelope with only the message.
 */
#include "lib/response.h"

#include "lib/json_indent.h"

#include <boost/beast/http/status.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace corvane::lib {
namespace json = boost::json;
namespace bhttp = boost::beast::http;

std::string StatusText(int code) {
  // The texts browsers and our own clients have always seen; Beast's table
  // names 413 differently.
  switch (code) {
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 416: return "Requested Range Not Satisfiable";
    default: return std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(code)));
  }
}

void Response::JSON(http::Context& ctx) const {
  int status = Code == 0 ? 200 : Code;
  std::string message;
  // An Error wins over Code: {Code 404, Error "x"} replies 500 with message "x".
  if (const auto* err = std::get_if<Error>(&Message)) {
    status = 500;
    message = err->text;
  } else if (const auto* text = std::get_if<std::string>(&Message)) {
    message = *text;
  }
  // Both monostate and an empty string land here, so {Code 0} replies with the message "OK".
  if (message.empty()) message = StatusText(status);

  json::object body;
  if (Data) body["data"] = *Data;
  body["message"] = message;

  std::string text;
  // Pretty outranks the query key: TAB indentation even when "?pretty" asks for two spaces.
  if (Pretty)
    text = IndentJson(body, "\t");
  else if (ctx.HasQueryKey("pretty"))
    text = IndentJson(body, "  ");
  else
    text = json::serialize(body);
  text += '\n';

  ctx.res.result(static_cast<unsigned>(status));
  if (ctx.res.find(bhttp::field::content_type) == ctx.res.end())
    ctx.res.set(bhttp::field::content_type, "application/json");
  ctx.res.body() = std::move(text);
}

void WriteHttpError(http::Context& ctx, int status) {
  Response{.Code = status, .Message = StatusText(status)}.JSON(ctx);
}

}  // namespace corvane::lib
