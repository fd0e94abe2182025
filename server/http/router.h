// The route table: (method, path) to handler.
#pragma once

#include "http/context.h"

#include <map>
#include <string>
#include <utility>

namespace corvane::http {

class Router {
 public:
  void Add(std::string method, std::string path, Handler handler);

  // Runs the handler of the request's method and path; answers 405 when the
  // path has routes for other methods only, 404 when it has none.
  boost::asio::awaitable<void> Dispatch(Context& ctx) const;

 private:
  std::map<std::string, std::map<std::string, Handler>> routes_;  // path -> method -> handler
};

}  // namespace corvane::http
