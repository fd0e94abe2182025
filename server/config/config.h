// The configuration step and the values it settles.
//
// The step runs once, first thing in the entry: port, command line, data
// folder, log file path and the WebSocket origin rule. Its values are written
// before any task exists and are read without locks afterwards.
#pragma once

#include "config/buildinfo.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane::config {

// Names the data folder ("Corvane.DATA") and the log file ("Corvane.log").
inline constexpr std::string_view AppName = "Corvane";
// The listening port when the system offers no free one.
inline constexpr int FallbackPort = 1323;

struct Values {
  int port = FallbackPort;                  // TCP port the web server listens on
  std::string dataDir;                      // the per-user data folder (UTF-8, as all paths here)
  std::string logPath;                      // dataDir/log/Corvane.log
  std::vector<std::string> allowedOrigins;  // WebSocket origin patterns; "*" in dev
  bool dev = false;                         // Mode is exactly "dev"
};

// The settled configuration. Empty until Configure succeeds (or a test
// installs its own); JoinOpsPath works below its dataDir.
const Values& Current();
void Install(Values values);

// What the step asks of the system; tests replace the parts they control.
struct Environment {
  std::string_view mode = Mode;
  std::function<int(std::error_code&)> freePort;                 // empty: GetFreePort
  std::function<std::string()> homeDir;                          // empty: HomeDir
  std::function<std::string(std::error_code&)> executablePath;   // empty: ExecutablePath
  // Whether the listener could take this port now; empty: the previous
  // run's port is not tried and every start without -port takes a free one.
  std::function<bool(int)> portFree;
  std::string_view notices;  // the binary's third-party notices, printed by -licenses
};

// Either the values to run with, or the status the process ends with (after
// the version block, the notices, the usage text or a command-line error was
// printed).
struct Outcome {
  std::optional<Values> values;
  int exitStatus = 0;
};

// The configuration step. argv[0] is the program path as typed. Without
// -port it takes the previous run's port (see last_port.h) when portFree
// says it is free, else a free port, else FallbackPort. Normal output
// (version block, notices, usage on request, the dev data-folder line) goes to out,
// errors and the usage after them to err. On success it also installs the
// values as Current().
Outcome Configure(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                  const Environment& env = {});

// A TCP port the system has just handed out on localhost, or 0 with ec set.
int GetFreePort(std::error_code& ec);

// Makes dataDir/folder (parents too, 0777 before the umask; failures are left
// to whoever writes there) and returns dataDir/folder/file.
std::string JoinOpsPath(std::string_view folder, std::string_view file);

// The three-line version block.
void InitVersion(std::ostream& out);

// The user's home folder (Linux: $HOME, else the password database's home;
// Windows: %USERPROFILE%, else the shell's profile folder); empty when
// nothing knows. One file per platform (home_dir_*.cpp).
std::string HomeDir();

// The running executable's path (executable_path_*.cpp).
std::string ExecutablePath(std::error_code& ec);

// Whether a WebSocket upgrade may proceed: no Origin header (empty), an
// Origin whose host[:port] equals the Host header ignoring case, or an Origin
// host matching one of the patterns ('*' any run of characters, '?' one,
// ignoring case).
bool OriginAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& patterns);

}  // namespace corvane::config
