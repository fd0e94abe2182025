// Test support: start a real binary, read what it prints, stop it in every
// outcome.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testsupport {

std::string BinaryPath(const std::string& name);  // build/<name>
// The prlimit tool, which starts a program under other resource limits; empty when missing.
std::string PrlimitTool();

// The name under which the server opens the terminal at `ttyPath`: the path
// itself, or, when the server is the Windows program under Wine (see
// ChildProcess), a COM name linked to it in the Wine prefix.
std::string SerialPortName(const std::string& ttyPath);
// A port name of the server's kind that no port answers to (COM249 is
// beyond the names SerialPortName links).
std::string MissingSerialPortName();

// The line end of what build/corvane prints: CR LF when it is the Windows
// program (see ChildProcess), whose console text, like any Windows
// program's, ends its lines so; LF otherwise.
std::string ServerLineEnd();

// How build/corvane names the file at `path` in what it writes: the path
// itself, or for the Windows program under Wine, its Windows name on Wine's
// drive Z: ("Z:\tmp\x").
std::string ServerPath(const std::string& path);

class ChildProcess {
 public:
  // Starts `path` with `args`; `env` entries replace or add variables. When
  // CORVANE_TEST_SERVER names a command, build/corvane is started through it
  // (script/test runs the server's tests so against the Windows program).
  ChildProcess(const std::string& path, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
  ~ChildProcess();  // kills the process if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  // Waits until standard output holds `text` (or the deadline passes).
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  bool WaitForError(const std::string& text, std::chrono::milliseconds timeout);
  // Waits for the process to end; its exit status, or -signal, or nullopt on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Sends `sig` to the program: for the Windows program under Wine, to the
  // program's own process rather than the launcher in front of it (Wine
  // turns SIGINT there into Ctrl+C; SIGKILL ends it as a crash would).
  void Signal(int sig);
  // Asks the program to stop the way its operator's system does: SIGTERM;
  // the Windows program, which has no such signal, gets Ctrl+C.
  void RequestStop();

  std::string Stdout();  // everything read so far
  std::string Stderr();

 private:
  // Reads what the pipes hold, waiting up to `timeout`; true when it read anything.
  bool pump(std::chrono::milliseconds timeout);

  int pid_ = -1;
  // Set in the environment of a Windows program started under Wine, whose
  // process is found by it (Wine hands the variables on to the program).
  std::string wineMark_;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
  std::optional<int> status_;
};

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool ok = false;  // a complete reply arrived
};

HttpResult Http(int port, const std::string& method, const std::string& target, const std::string& body = "",
                const std::map<std::string, std::string>& headers = {});

// A port nobody listens on right now.
int FreeTcpPort();

// A fresh folder removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The variables that preload build/libcorvane_slow_io.so into a server (see
// support/slow_io/slow_io.cpp), with `extra` added.
std::map<std::string, std::string> SlowIoEnv(const std::map<std::string, std::string>& extra = {});

// Whether this process runs in a private network namespace (loopback only),
// where starting the server is allowed.
bool IsolatedNetwork();

}  // namespace corvane::testsupport
