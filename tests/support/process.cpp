#include "support/process.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::testsupport {
namespace net = boost::asio;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

std::string BinaryPath(const std::string& name) { return std::string(CORVANE_BINARY_DIR) + "/" + name; }

namespace {

// Waits for a process's output and end: a Windows program under Wine (see
// ChildProcess) takes seconds to start and end where a Linux one takes
// milliseconds, so those waits are longer there.
std::chrono::milliseconds processTime(std::chrono::milliseconds timeout) {
  const char* server = std::getenv("CORVANE_TEST_SERVER");
  return server != nullptr && *server != '\0' ? timeout * 4 : timeout;
}

}  // namespace

namespace {

// The variable that marks the environment of a Windows program a test started.
constexpr const char* kWineMark = "CORVANE_TEST_WINE_CHILD";

// The process of the Windows program whose environment holds the mark, or 0.
// The launcher holds the mark as well; Wine names a Windows process by its
// program's file in its command line.
pid_t wineProgram(const std::string& mark) {
  const std::string wanted = std::string(kWineMark) + "=" + mark;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream vars(entry.path() / "environ", std::ios::binary);
    bool marked = false;
    for (std::string var; std::getline(vars, var, '\0');) marked |= var == wanted;
    if (!marked) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::string first = args.substr(0, args.find('\0'));
    if (first.ends_with("corvane.exe")) return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

bool serverUnderWine() {
  const char* server = std::getenv("CORVANE_TEST_SERVER");
  const char* prefix = std::getenv("WINEPREFIX");
  return server != nullptr && *server != '\0' && prefix != nullptr && *prefix != '\0';
}

}  // namespace

std::string ServerPath(const std::string& path) {
  if (!serverUnderWine()) return path;
  std::string name = "Z:" + path;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string ServerLineEnd() { return serverUnderWine() ? "\r\n" : "\n"; }

std::string MissingSerialPortName() { return serverUnderWine() ? "COM249" : "/dev/corvane-no-such-port"; }

std::string SerialPortName(const std::string& ttyPath) {
  if (!serverUnderWine()) return ttyPath;
  const char* prefix = std::getenv("WINEPREFIX");
  // Terminals in use have distinct numbers, so tests side by side get
  // distinct COM names; COM1 stays Wine's own.
  auto slash = ttyPath.find_last_of('/');
  int n = 20 + std::atoi(ttyPath.c_str() + (slash == std::string::npos ? 0 : slash + 1)) % 200;
  std::filesystem::path link = std::filesystem::path(prefix) / "dosdevices" / ("com" + std::to_string(n));
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(ttyPath, link, ec);
  if (ec) throw std::runtime_error("link " + link.string() + ": " + ec.message());
  return "COM" + std::to_string(n);
}

std::map<std::string, std::string> SlowIoEnv(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = extra;
  env["LD_PRELOAD"] = BinaryPath("libcorvane_slow_io.so");
  // A sanitized server wants its runtime first among the libraries.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  return env;
}

namespace {

// Whether every address beyond loopback is one of the test networks
// (10.77.0.0/16 and 10.78.0.0/16, which the tests of several hosts make in
// namespaces of their own): nothing beyond this machine can reach us.
bool onlyTestNetworks() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool only = true;
  for (auto* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    auto ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if ((ip >> 16) != 0x0A4Du && (ip >> 16) != 0x0A4Eu) only = false;
  }
  ::freeifaddrs(list);
  return only;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  // The development build answers any origin: a page anywhere on a shared
  // network could drive it. It runs only where nothing else can reach it.
  bool devBuild = path.ends_with("/corvane-dev") ||
                  std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.ends_with("/corvane-dev"); });
  if (devBuild && !IsolatedNetwork() && !onlyTestNetworks())
    throw std::runtime_error("corvane-dev starts only in a private network namespace: run the tests through script/test");
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  std::string program = path;
  if (const char* server = std::getenv("CORVANE_TEST_SERVER"); server && *server && path == BinaryPath("corvane")) {
    program = server;
    if (serverUnderWine()) {
      static int started = 0;
      wineMark_ = std::to_string(::getpid()) + "-" + std::to_string(++started);
    }
  }

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Never open a real browser from a test.
  vars["BROWSER"] = "true";
  vars["DISPLAY"] = "";
  for (const auto& [k, v] : env) vars[k] = v;
  if (!wineMark_.empty()) vars[kWineMark] = wineMark_;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that killing it takes whatever it started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (rc != 0) throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  ::close(out_);
  ::close(err_);
}

bool ChildProcess::pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return false;
  char buf[4096];
  bool read = false;
  for (int i = 0; i < 2; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
    if (n > 0) {
      (i == 0 ? outText_ : errText_).append(buf, static_cast<std::size_t>(n));
      read = true;
    }
  }
  return read;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + processTime(timeout);
  while (outText_.find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + processTime(timeout);
  while (errText_.find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + processTime(timeout);
  while (!status_) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    pump(std::chrono::milliseconds(20));
  }
  // Under Wine the launcher learns of the program's end before the program's
  // own process has exited, and its sockets close only then: a test that
  // starts the next server at once could find the ports still taken.
  if (!wineMark_.empty()) {
    auto gone = Clock::now() + std::chrono::seconds(5);
    while (wineProgram(wineMark_) > 0 && Clock::now() < gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Collect what is still in the pipes: a process can end with a full pipe
  // (64 KiB) not read yet. A process it started may hold the pipes open, so
  // the collecting is bounded.
  const auto collected = Clock::now() + std::chrono::seconds(2);
  while (pump(std::chrono::milliseconds(5)) && Clock::now() < collected) {
  }
  return status_;
}

void ChildProcess::Signal(int sig) {
  if (status_) return;
  pid_t target = pid_;
  if (!wineMark_.empty()) {
    // The program's process appears a moment after the launcher's; when it
    // never does (it has ended, or never started), the launcher gets the
    // signal, and the program ends with it.
    auto deadline = Clock::now() + processTime(std::chrono::milliseconds(2000));
    while (Clock::now() < deadline) {
      if (pid_t program = wineProgram(wineMark_); program > 0) {
        target = program;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ::kill(target, sig);
}

void ChildProcess::RequestStop() { Signal(wineMark_.empty() ? SIGTERM : SIGINT); }

std::string ChildProcess::Stdout() {
  pump(std::chrono::milliseconds(0));
  return outText_;
}

std::string ChildProcess::Stderr() {
  pump(std::chrono::milliseconds(0));
  return errText_;
}

HttpResult Http(int port, const std::string& method, const std::string& target, const std::string& body,
                const std::map<std::string, std::string>& headers) {
  HttpResult result;
  try {
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    timeval tv{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
    if (req.method() == bhttp::verb::unknown) req.method_string(method);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    bhttp::write(socket, req);
    boost::beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    if (method == "HEAD") parser.skip(true);
    bhttp::read(socket, buffer, parser);
    auto res = parser.release();
    result.status = res.result_int();
    for (const auto& field : res) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      result.headers[name] = std::string(field.value());
    }
    result.body = res.body();
    result.ok = true;
  } catch (const std::exception&) {
    result.ok = false;
  }
  return result;
}

int FreeTcpPort() {
  net::io_context ioc;
  net::ip::tcp::acceptor acceptor(ioc, {net::ip::tcp::v4(), 0});
  return acceptor.local_endpoint().port();
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/corvane-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool IsolatedNetwork() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool onlyLoopbackOrTest = true;
  for (auto* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    // Addresses of the test hosts that our own tests create.
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    auto ip = ntohl(in->sin_addr.s_addr);
    if ((ip & 0xFFFF0000u) == 0x0A4D0000u) continue;  // 10.77.0.0/16
    onlyLoopbackOrTest = false;
  }
  ::freeifaddrs(list);
  return onlyLoopbackOrTest;
}

std::string PrlimitTool() {
  for (const char* p : {"/usr/bin/prlimit", "/bin/prlimit"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return {};
}

}  // namespace corvane::testsupport
