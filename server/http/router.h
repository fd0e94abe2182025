// The route table: (method, path) to handler.
#pragma once

#include "http/context.h"

#include <cstddef>
#include <map>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace corvane::http {

// The handler of a route that ends in a parameter segment: it gets the
// segment as sent, still percent-encoded.
using ParamHandler = std::function<boost::asio::awaitable<void>(Context&, std::string)>;

// The most body bytes a request may carry unless its route says otherwise:
// every body of ours (labels, presets, UMD) is a few kilobytes at most.
inline constexpr std::size_t kDefaultBodyLimit = 64 * 1024;

class Router {
 public:
  // `bodyLimit`: the most body bytes the route accepts; the session answers
  // 413 beyond it without reading the body.
  void Add(std::string method, std::string path, Handler handler, std::size_t bodyLimit = kDefaultBodyLimit);
  // A route for `pattern` = prefix + "{param}" ("/presets/{name}"): it takes
  // every path of the prefix plus one non-empty segment without "/". Exact
  // routes win. Its bound is kDefaultBodyLimit.
  void AddWithParam(std::string method, const std::string& pattern, ParamHandler handler);
  // A route for every path below `prefix` (which ends in "/"): the handler
  // gets the rest, slashes and all, and answers 404 itself for a rest it does
  // not know. Exact routes and one-segment patterns win.
  void AddBelow(std::string method, const std::string& prefix, ParamHandler handler);

  // The body bound of the route a request of `method` and `path` reaches;
  // kDefaultBodyLimit when no route takes it (it is answered 404 or 405).
  std::size_t BodyLimit(std::string_view method, std::string_view path) const;

  // Runs the handler of the request's method and path; answers 405 when the
  // path has routes for other methods only, 404 when it has none.
  boost::asio::awaitable<void> Dispatch(Context& ctx) const;

 private:
  struct Route {
    Handler handler;
    std::size_t bodyLimit = kDefaultBodyLimit;
  };
  std::map<std::string, std::map<std::string, Route>, std::less<>> routes_;  // path -> method -> route
  struct Pattern {
    std::string prefix;  // up to and including the last "/"
    std::map<std::string, ParamHandler> methods;
    bool below = false;  // the rest may hold "/"
  };
  std::vector<Pattern> patterns_;
};

}  // namespace corvane::http
