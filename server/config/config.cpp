/*
 * Settles the configuration. Configure parses the command line and answers help, version and
 * licences. It then bases the data folder on the home folder, or on the executable's folder when
 * that is empty. The port comes from -port, else the kept last port, else a free port, else
 * FallbackPort. The result is installed in a function-local static that Current and JoinOpsPath
 * read. OriginAllowed takes the host of an Origin header and accepts it when it equals the Host
 * header or matches a glob pattern.
 */
#include "config/config.h"

#include "config/last_port.h"
#include "config/options.h"
#include "lib/utf8_path.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <ostream>

namespace corvane::config {

namespace fs = std::filesystem;
namespace net = boost::asio;

namespace {

// A function-local static is built on first use; Install overwrites it whole.
Values& current() {
  static Values values;
  return values;
}

// A failure to create the folder is ignored and the path is returned anyway.
std::string joinOpsPath(const std::string& dataDir, std::string_view folder, std::string_view file) {
  fs::path dir = lib::PathFromUtf8(dataDir) / lib::PathFromUtf8(folder);
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  return lib::Utf8(dir / lib::PathFromUtf8(file));
}

// Folds ASCII case byte by byte; the cast to unsigned char keeps bytes above 0x7f from reaching
// tolower as negative values.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Glob match, ignoring case: '*' any run of characters, '?' exactly one.
bool globMatch(std::string_view pattern, std::string_view text) {
  // starP remembers the last '*' and starT the text position it was last tried from. On a mismatch
  // the star swallows one more character and matching restarts after it. For example, "*c" against
  // "abc" retries at t=1 and t=2, matches 'c', and ends with p at the end of the pattern.
  std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || equalFold(pattern.substr(p, 1), text.substr(t, 1)))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The host[:port] of an origin such as "http://localhost:5173/"; empty for
// an origin without an authority ("null"). False when it cannot be read.
bool originHost(std::string_view origin, std::string_view& host) {
  // A control character anywhere makes the origin unreadable.
  for (char c : origin) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  host = {};
  auto sep = origin.find("://");
  // With no "://", as in "null", the host stays empty and the origin counts as read.
  if (sep == std::string_view::npos) return true;
  if (sep == 0) return false;  // no scheme
  std::string_view rest = origin.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  host = rest;
  return true;
}

}  // namespace

const Values& Current() { return current(); }

void Install(Values values) { current() = std::move(values); }

std::string JoinOpsPath(std::string_view folder, std::string_view file) {
  return joinOpsPath(current().dataDir, folder, file);
}

void InitVersion(std::ostream& out) {
  out << fmt::format("Version    | {}\n", Version);
  out << fmt::format("Git Commit | {}\n", GitCommit);
  out << fmt::format("Build Time | {}\n", BuildTime);
}

// Binds port 0 on each address localhost resolves to and reads back the port the system assigned.
// The acceptor is closed before the port is returned. The first address that binds gives the
// answer.
int GetFreePort(std::error_code& ec) {
  net::io_context io;
  net::ip::tcp::resolver resolver(io);
  boost::system::error_code bec;
  auto endpoints = resolver.resolve("localhost", "0", bec);
  if (bec) {
    ec = bec;
    return 0;
  }
  for (const auto& entry : endpoints) {
    net::ip::tcp::acceptor acceptor(io);
    acceptor.open(entry.endpoint().protocol(), bec);
    if (!bec) acceptor.bind(entry.endpoint(), bec);
    if (!bec) acceptor.listen(net::socket_base::max_listen_connections, bec);
    int port = 0;
    if (!bec) port = acceptor.local_endpoint(bec).port();
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (!bec) {
      ec.clear();
      return port;
    }
  }
  // Either the error of the last address tried, or address_not_available when the resolver
  // returned no addresses.
  ec = bec ? std::error_code(bec) : std::make_error_code(std::errc::address_not_available);
  return 0;
}

bool OriginAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& patterns) {
  if (origin.empty()) return true;
  std::string_view originHostPort;
  if (!originHost(origin, originHostPort)) return false;
  // The Host header is compared with the port included, so "localhost:5173" does not equal
  // "localhost:1323".
  if (equalFold(originHostPort, host)) return true;
  for (const auto& pattern : patterns) {
    if (globMatch(pattern, originHostPort)) return true;
  }
  return false;
}

Outcome Configure(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                  const Environment& env) {
  std::error_code ec;
  // With no argv[0], both the usage text and the argument slice fall back: the name becomes
  // "corvane" and no argument is skipped.
  std::string_view program = argc > 0 ? argv[0] : "corvane";
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // 0 is no port -port accepts: it stays 0 only when none was given.
  CommandLine cl{.version = false, .port = 0};
  ParseResult parsed = ParseCommandLine(args, cl);
  if (parsed.status == ParseStatus::Help) {
    out << Usage(program);
    return {std::nullopt, 0};
  }
  if (parsed.status == ParseStatus::Error) {
    err << parsed.error << "\n" << Usage(program);
    return {std::nullopt, 2};
  }
  if (cl.version) {
    InitVersion(out);
    return {std::nullopt, 0};
  }
  if (cl.licenses) {
    out << env.notices;
    return {std::nullopt, 0};
  }

  std::string exe = env.executablePath ? env.executablePath(ec) : ExecutablePath(ec);
  if (ec) {
    err << fmt::format("can't find the executable's path: {}\n", ec.message());
    return {std::nullopt, 1};
  }
  std::string home = env.homeDir ? env.homeDir() : HomeDir();
  fs::path base = home.empty() ? lib::PathFromUtf8(exe).parent_path() : lib::PathFromUtf8(home);

  Values values;
  values.dev = env.mode == "dev";
  values.dataDir = lib::Utf8(base / fmt::format("{}.DATA", AppName));
  values.port = cl.port;
  // The kept port is tried only when a portFree check is supplied.
  if (values.port == 0 && env.portFree) {
    if (auto last = ReadLastPort(values.dataDir); last && env.portFree(*last)) values.port = *last;
  }
  if (values.port == 0) {
    int freePort = env.freePort ? env.freePort(ec) : GetFreePort(ec);
    // If the free-port query fails, FallbackPort is used.
    values.port = ec ? FallbackPort : freePort;
  }
  std::error_code ignored;
  fs::create_directories(lib::PathFromUtf8(values.dataDir), ignored);
  if (values.dev) out << "-> workdir " << values.dataDir << "\n";
  values.logPath = joinOpsPath(values.dataDir, "log", fmt::format("{}.log", AppName));
  // Dev mode admits every origin, including "null".
  if (values.dev) values.allowedOrigins = {"*"};

  // Install takes its own copy, so the installed values and the returned ones are the same.
  Install(values);
  return {std::move(values), 0};
}

}  // namespace corvane::config
