/*
 * The Guard middleware and the checks it is made of. Guard builds one shared state; for each
 * request it first requires exactly one Host header that HostAllowed accepts, and then, when
 * ChangesState says so, CheckChange must return Allowed. CheckChange combines CheckCrossSite
 * (Origin and Sec-Fetch-Site) with the FromBrowser proof rule. Every refusal answers 403 and may
 * log a WARN line, thinned per source by the shared RefusalLog, whose Note calls a mutex
 * serializes.
 */
#include "http/guard.h"

#include "config/config.h"
#include "http/refusal_log.h"
#include "lib/dotted_quad.h"
#include "lib/response.h"
#include "zlog/zlog.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::http {
namespace net = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

// ASCII case-insensitive comparison; texts of different lengths never match.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An address written out in full: four dotted decimals, or IPv6 without a zone.
bool ipLiteral(std::string_view text, bool v6) {
  // 45 characters is the longest textual IPv6 address (with an embedded IPv4 part).
  if (text.empty() || text.size() > 45) return false;
  if (!v6) return lib::ParseDottedQuad(text).has_value();
  // Rejects zone suffixes such as "fe80::1%eth0" before make_address_v6 sees them.
  if (text.find('%') != std::string_view::npos) return false;
  boost::system::error_code ec;
  (void)net::ip::make_address_v6(text, ec);
  return !ec;
}

// A port after the host: one to five digits.
bool portText(std::string_view text) {
  // Only the digit count is checked, so "99999" passes.
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 0.0.0.0/8, "this network": 0.0.0.0 reaches the local server on Linux.
bool thisNetwork(const net::ip::address_v4& a) { return (a.to_uint() >> 24) == 0; }

// "http://..." in any case: the one scheme our own pages have.
bool httpScheme(std::string_view origin) {
  return origin.size() > 7 && equalFold(origin.substr(0, 7), "http://");
}

template <typename Key>
std::string_view header(const Request& req, Key key) {
  auto it = req.find(key);
  return it == req.end() ? std::string_view{} : std::string_view(it->value());
}

}  // namespace

bool HostAllowed(std::string_view host, const std::vector<std::string>& ownNames) {
  std::string_view name;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && portText(rest.substr(1)))) return false;
    std::string_view literal = host.substr(1, close - 1);
    if (!ipLiteral(literal, true)) return false;
    // Already checked by ipLiteral, so this conversion does not throw.
    auto v6 = net::ip::make_address_v6(std::string(literal));
    if (v6.is_unspecified()) return false;
    return !(v6.is_v4_mapped() && thisNetwork(net::ip::make_address_v4(net::ip::v4_mapped, v6)));
  }
  // Splits at the first colon, so an unbracketed IPv6 host such as "::1" leaves an empty name and
  // is refused.
  auto colon = host.find(':');
  name = host.substr(0, colon);
  if (colon != std::string_view::npos && !portText(host.substr(colon + 1))) return false;
  if (name.empty()) return false;
  if (ipLiteral(name, false)) return !thisNetwork(*lib::ParseDottedQuad(name));
  if (equalFold(name, "localhost")) return true;
  return std::any_of(ownNames.begin(), ownNames.end(),
                     [name](const std::string& own) { return !own.empty() && equalFold(name, own); });
}

// The order matters: upgrades first, then API paths, then the method. HEAD /api/v1/x changes
// state, because the path check comes before the method switch.
bool ChangesState(bhttp::verb method, std::string_view path, bool upgrade) {
  if (upgrade) return true;
  // Every API request reaches a device, a read included; the API's own
  // description does not.
  if (path.starts_with("/api/") && path != "/api/v1/openapi.json") return true;
  switch (method) {
    case bhttp::verb::get: return path == "/exit";
    case bhttp::verb::head:
    case bhttp::verb::options: return false;
    default: return true;
  }
}

CrossSite CheckCrossSite(std::string_view origin, std::string_view fetchSite, std::string_view host,
                         const std::vector<std::string>& originPatterns) {
  if (!origin.empty()) {
    // Same origin needs the http scheme and a match with no patterns; the configured patterns are
    // tried only when that fails, and need no http scheme.
    bool same = httpScheme(origin) && config::OriginAllowed(origin, host, {});
    if (!same && !originPatterns.empty() && config::OriginAllowed(origin, host, originPatterns))
      return CrossSite::Allowed;
    if (!same) return CrossSite::ForeignOrigin;
  }
  // Reached with no Origin, or with an Origin of the same origin: Origin same but Sec-Fetch-Site
  // "same-site" still gives OtherSite.
  if (equalFold(fetchSite, "cross-site") || equalFold(fetchSite, "same-site")) return CrossSite::OtherSite;
  return CrossSite::Allowed;
}

bool FromBrowser(const Request& req) {
  // "Mozilla/" anywhere in the User-Agent, or any header name starting with "Sec-Fetch-" in any
  // case.
  if (header(req, bhttp::field::user_agent).find("Mozilla/") != std::string_view::npos) return true;
  return std::any_of(req.begin(), req.end(), [](const auto& field) {
    std::string_view name = field.name_string();
    return name.size() >= 10 && equalFold(name.substr(0, 10), "Sec-Fetch-");
  });
}

CrossSite CheckChange(const Request& req, std::string_view host, const std::vector<std::string>& originPatterns) {
  std::string_view origin = header(req, bhttp::field::origin);
  CrossSite verdict = CheckCrossSite(origin, header(req, "Sec-Fetch-Site"), host, originPatterns);
  // Upgrades are decided by the cross-site rule alone.
  if (verdict != CrossSite::Allowed || boost::beast::websocket::is_upgrade(req)) return verdict;
  // An Origin reaching here has already passed CheckCrossSite, so it counts as proof, like the app
  // header.
  if (!FromBrowser(req) || !origin.empty() || req.find(kAppHeader) != req.end()) return CrossSite::Allowed;
  // Sec-Fetch-Site "none" (typed into the address bar) is no proof either:
  // Chromium keeps it on a 302 redirect to us from a link opened elsewhere.
  return CrossSite::NotOwnPage;
}

// "studio-pc.example.org" gives it and "studio-pc". A name starting with a dot keeps only the full
// name. On failure the list is empty, leaving IP literals and "localhost".
std::vector<std::string> OwnHostNames() {
  boost::system::error_code ec;
  std::string full = net::ip::host_name(ec);
  if (ec || full.empty()) return {};
  std::vector<std::string> names{full};
  auto dot = full.find('.');
  if (dot != std::string::npos && dot > 0) names.push_back(full.substr(0, dot));
  return names;
}

namespace {

// What the guard keeps across requests.
struct GuardState {
  GuardSettings settings;
  std::mutex mutex;  // guards refusals
  RefusalLog refusals;
};

// A WARN line for a refused request, unless its source has had its share
// (RefusalLog); the next line it gets tells how many were left out.
void logRefusal(GuardState& state, const Context& ctx, std::string_view msg,
                std::initializer_list<zlog::Field> fields) {
  RefusalLog::Verdict verdict;
  {
    // The lock covers only Note; the log line is written after it is released.
    std::lock_guard lock(state.mutex);
    verdict = state.refusals.Note(ctx.remote, RefusalLog::Clock::now());
  }
  if (!verdict.write) return;
  std::vector<zlog::Field> all(fields);
  all.push_back(zlog::Str("Source", ctx.remote));
  if (verdict.leftOut > 0) all.push_back(zlog::Int("LeftOut", verdict.leftOut));
  zlog::Logger.Warn(msg, all);
}

}  // namespace

Middleware Guard(GuardSettings settings) {
  // Settings live in shared state captured by the returned function, so every copy of the
  // middleware uses one RefusalLog.
  auto s = std::make_shared<GuardState>();
  s->settings = std::move(settings);
  return [s](Context& ctx, const Next& next) -> net::awaitable<void> {
    // HTTP/1.1 requires exactly one Host; a request without one is refused too.
    std::string_view host = header(ctx.req, bhttp::field::host);
    // Two Host headers are refused even when the first would pass, since header() returns only the
    // first.
    if (ctx.req.count(bhttp::field::host) != 1 || !HostAllowed(host, s->settings.hostNames)) {
      logRefusal(*s, ctx, "request for a foreign host refused",
                 {zlog::Str("Host", host), zlog::Str("Method", std::string(ctx.req.method_string())),
                  zlog::Str("Path", ctx.path)});
      lib::WriteHttpError(ctx, 403);
      co_return;
    }
    // The Host passed to CheckChange has already been accepted above.
    if (ChangesState(ctx.req.method(), ctx.path, boost::beast::websocket::is_upgrade(ctx.req))) {
      if (CheckChange(ctx.req, host, s->settings.originPatterns) != CrossSite::Allowed) {
        logRefusal(*s, ctx, "cross-site request refused",
                   {zlog::Str("Origin", header(ctx.req, bhttp::field::origin)),
                    zlog::Str("Sec-Fetch-Site", header(ctx.req, "Sec-Fetch-Site")), zlog::Str("Host", host),
                    zlog::Str("Method", std::string(ctx.req.method_string())), zlog::Str("Path", ctx.path)});
        lib::WriteHttpError(ctx, 403);
        co_return;
      }
    }
    co_await next(ctx);
  };
}

}  // namespace corvane::http
