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
// (no Host header) is refused, and so are the unspecified addresses 0.0.0.0
// and [::]: no page of ours is ever served under them, while a browser on
// this computer reaches the server through them without the protection it
// gives to loopback.
bool HostAllowed(std::string_view host, const std::vector<std::string>& ownNames);

// Whether a request changes something and so must come from our own page (or
// from no page at all): every method but GET, HEAD and OPTIONS, GET /exit,
// every request under /api/ but its description (even a read of the API talks
// to a device), and
// every WebSocket upgrade.
bool ChangesState(boost::beast::http::verb method, std::string_view path, bool upgrade);

enum class CrossSite {
  Allowed,
  ForeignOrigin,  // the Origin header names another origin than the Host
  OtherSite,      // Sec-Fetch-Site says the request comes from another site
  NotOwnPage,     // a browser sent it without proof that our own page did
};

// The header our own web app sends with every request that changes
// something. A page of another origin cannot add it without a CORS preflight,
// which the product build never grants; its value is not looked at.
inline constexpr std::string_view kAppHeader = "X-Corvane-Request";

// Whether a request was made by a browser: its User-Agent names "Mozilla/"
// (every browser's does, and a page cannot change it) or it carries any
// Sec-Fetch-* header (only browsers send them). Scripts and command-line
// tools (curl, wget, Python) do neither.
bool FromBrowser(const Request& req);

// The cross-site rule for a request that changes something. `origin` and
// `fetchSite` are the Origin and Sec-Fetch-Site headers (empty when absent),
// `host` the Host header, `originPatterns` the configured origin patterns
// (config::Values::allowedOrigins, "*" in development builds).
//   - An Origin that matches one of the patterns is let through: the
//     development build serves any page, as its WebSocket rule does.
//   - Any other Origin must name the request's own origin: the scheme "http"
//     (the server speaks nothing else) and the Host (host[:port], ignoring
//     case, as config::OriginAllowed compares them).
//   - Sec-Fetch-Site "cross-site" or "same-site" is refused: the request comes
//     from another page than ours (another port of the same host is the same
//     site). "same-origin" and "none" (typed into the address bar) pass.
//   - Neither header (command-line tools, scripts) passes.
CrossSite CheckCrossSite(std::string_view origin, std::string_view fetchSite, std::string_view host,
                         const std::vector<std::string>& originPatterns);

// The whole rule for a request that changes something: CheckCrossSite, and
// then, for a plain HTTP request made by a browser (FromBrowser), proof that
// our own page made it: an Origin that passed CheckCrossSite or kAppHeader.
// Without it the request is NotOwnPage: a navigation, redirect, frame or
// image of another page carries no Origin, and a browser sends no
// Sec-Fetch-Site to a LAN address or 0.0.0.0. WebSocket upgrades keep the
// Origin rule alone (browsers always send Origin on them).
CrossSite CheckChange(const Request& req, std::string_view host, const std::vector<std::string>& originPatterns);

// This computer's host names: the one the system reports, and its first label
// when it has dots ("studio-pc" of "studio-pc.example.org").
std::vector<std::string> OwnHostNames();

struct GuardSettings {
  std::vector<std::string> hostNames;       // this computer's names (OwnHostNames)
  std::vector<std::string> originPatterns;  // config::Values::allowedOrigins
};

// Answers 403 {"message":"Forbidden"}, with a WARN log line (folded per
// source address, see RefusalLog), a request whose Host is not allowed or
// that changes something on another site's behalf; anything else goes on.
// It looks at the request's header only, so the session runs it before
// reading any body (Server::SetGate).
Middleware Guard(GuardSettings settings);

}  // namespace corvane::http
