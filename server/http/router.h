// The route table: (method, path) to handler.
#pragma once

#include "http/context.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::http {

// The handler of a route that ends in a parameter segment: it gets the
// segment as sent, still percent-encoded.
using ParamHandler = std::function<boost::asio::awaitable<void>(Context&, std::string)>;

class Router {
 public:
  void Add(std::string method, std::string path, Handler handler);
  // A route for `pattern` = prefix + "{param}" ("/presets/{name}"): it takes
  // every path of the prefix plus one non-empty segment without "/". Exact
  // routes win.
  void AddWithParam(std::string method, const std::string& pattern, ParamHandler handler);

  // Runs the handler of the request's method and path; answers 405 when the
  // path has routes for other methods only, 404 when it has none.
  boost::asio::awaitable<void> Dispatch(Context& ctx) const;

 private:
  std::map<std::string, std::map<std::string, Handler>> routes_;  // path -> method -> handler
  struct Pattern {
    std::string prefix;  // up to and including the last "/"
    std::map<std::string, ParamHandler> methods;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace corvane::http
