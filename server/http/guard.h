// The guard in front of every other middleware: which names a request may
// give this computer (against DNS rebinding), and which requests from other
// web sites may change something (against cross-site requests).
#pragma once

#include "http/middleware.h"

#include <boost/beast/http/verb.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::http {

// Whether a Host header value names this computer in a way that another web
// site cannot bring about through its own DNS: an IP address literal (IPv4,
// or IPv6 in brackets), "localhost", or one of `ownNames` (this computer's
// host names), ignoring case, each with or without ":port". The empty text
// (no Host header) is refused.
bool HostAllowed(std::string_view host, const std::vector<std::string>& ownNames);

// Whether a request changes something and so must come from our own page (or
// from no page at all): every method but GET, HEAD and OPTIONS, GET /exit, and
// every WebSocket upgrade.
bool ChangesState(boost::beast::http::verb method, std::string_view path, bool upgrade);

enum class CrossSite {
  Allowed,
  ForeignOrigin,  // the Origin header names another origin than the Host
  OtherSite,      // Sec-Fetch-Site says the request comes from another site
};

// The cross-site rule for a request that changes something. `origin` and
// `fetchSite` are the Origin and Sec-Fetch-Site headers (empty when absent),
// `host` the Host header, `originPatterns` the configured origin patterns
// (config::Values::allowedOrigins, "*" in development builds).
//   - An Origin that matches one of the patterns is let through: the
//     development build serves any page, as its WebSocket rule does.
//   - Any other Origin must name the request's own Host (host[:port],
//     ignoring case, as config::OriginAllowed compares them).
//   - Sec-Fetch-Site "cross-site" or "same-site" is refused: the request comes
//     from another page than ours (another port of the same host is the same
//     site). "same-origin" and "none" (typed into the address bar) pass.
//   - Neither header (command-line tools, scripts) passes.
CrossSite CheckCrossSite(std::string_view origin, std::string_view fetchSite, std::string_view host,
                         const std::vector<std::string>& originPatterns);

// This computer's host names: the one the system reports, and its first label
// when it has dots ("studio-pc" of "studio-pc.example.org").
std::vector<std::string> OwnHostNames();

struct GuardSettings {
  std::vector<std::string> hostNames;       // this computer's names (OwnHostNames)
  std::vector<std::string> originPatterns;  // config::Values::allowedOrigins
};

// Answers 403 {"message":"Forbidden"}, with a WARN log line, a request whose
// Host is not allowed or that changes something on another site's behalf;
// anything else goes on. Added first, before every other middleware.
Middleware Guard(GuardSettings settings);

}  // namespace corvane::http
