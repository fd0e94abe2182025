// The JSON envelope of every plain HTTP reply: {"data": ..., "message": ...}.
#pragma once

#include "http/context.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <variant>

namespace corvane::lib {

// A failure given as the message: it turns the status into 500.
struct Error {
  std::string text;
};

struct Response {
  int Code = 0;         // HTTP status; 0 stands for 200
  bool Pretty = false;  // indent with one TAB per level
  std::optional<boost::json::value> Data;
  std::variant<std::monostate, std::string, Error> Message;

  // Writes the envelope as the reply of `ctx`. A content type already set by
  // the middleware is kept.
  void JSON(http::Context& ctx) const;
};

// The standard status text of an HTTP status code ("OK" for 200).
std::string StatusText(int code);

// Writes the server's own error reply: the status and {"message": its text}.
void WriteHttpError(http::Context& ctx, int status);

}  // namespace corvane::lib
