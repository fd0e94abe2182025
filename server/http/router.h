// The route table: (method, path) to handler.
#pragma once

#include "http/context.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::http {

class Router {
 public:
  // `path` is either exact or ends in one parameter segment, "/presets/{name}":
  // that route takes every path of the prefix plus one non-empty segment
  // without "/", and the handler finds the segment, still percent-encoded, in
  // the context's pathParams under "name". Exact routes win.
  void Add(std::string method, std::string path, Handler handler);

  // Runs the handler of the request's method and path; answers 405 when the
  // path has routes for other methods only, 404 when it has none.
  boost::asio::awaitable<void> Dispatch(Context& ctx) const;

 private:
  using ByMethod = std::map<std::string, Handler>;
  std::map<std::string, ByMethod> routes_;  // path -> method -> handler
  struct Pattern {
    std::string prefix;  // up to and including the last "/"
    std::string param;
    ByMethod methods;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace corvane::http
