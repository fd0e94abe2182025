/*
 * Answers the serial-port list request from a PortLister given at construction, the system's own
 * lister by default, and calls it afresh on each request.
 */
#include "serial/comlist.h"

#include "lib/response.h"
#include "serial/serial_ports.h"

#include <boost/json/array.hpp>

namespace corvane::serial {
namespace json = boost::json;
namespace net = boost::asio;

namespace {

net::awaitable<void> answerComList(http::Context& ctx, PortLister list) {
  std::optional<std::vector<std::string>> names = list();
  if (!names) {
    lib::Response{.Data = std::nullopt, .Message = lib::Error{"Could not enumerate serial ports"}}.JSON(ctx);
    co_return;
  }
  // An empty list is a success without data, not an empty array.
  if (names->empty()) {
    lib::Response{.Data = std::nullopt, .Message = std::string("OK")}.JSON(ctx);
    co_return;
  }
  json::array data;
  // The names are moved out, since the optional is this call's own value.
  for (std::string& name : *names) data.emplace_back(std::move(name));
  lib::Response{.Data = json::value(std::move(data)), .Message = std::string("OK")}.JSON(ctx);
}

}  // namespace

http::Handler GetComListHandler(PortLister list) {
  return [list = std::move(list)](http::Context& ctx) { return answerComList(ctx, list); };
}

http::Handler GetComListHandler() { return GetComListHandler(ListSerialPorts); }

}  // namespace corvane::serial
