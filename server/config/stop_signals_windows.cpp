#if defined(_WIN32)

#include "config/stop_signals.h"

#include <boost/asio/post.hpp>

#include <windows.h>

#include <atomic>
#include <csignal>

namespace corvane::config {
namespace net = boost::asio;

namespace {

struct Target {
  net::io_context* io;
  StopQueue* stop;
};
std::atomic<Target*> target{nullptr};

// Runs on a thread of the system's own. For a closing console, a log-off or a
// shutdown the process ends as soon as this returns, so it waits there for
// the program to stop by itself (it ends the process) within the few seconds
// the system grants.
BOOL WINAPI onConsoleEvent(DWORD event) {
  Target* t = target.load();
  if (t == nullptr) return FALSE;
  int sig = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      sig = SIGINT;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      sig = SIGTERM;
      break;
    default:
      return FALSE;
  }
  net::post(*t->io, [stop = t->stop, sig] { stop->try_send(boost::system::error_code{}, sig); });
  if (sig == SIGTERM) ::Sleep(4000);
  return TRUE;
}

}  // namespace

std::shared_ptr<void> SubscribeStopSignals(net::io_context& io, StopQueue& stop) {
  std::shared_ptr<Target> held(new Target{&io, &stop}, [](Target* t) {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    target.store(nullptr);
    delete t;
  });
  target.store(held.get());
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  return held;
}

}  // namespace corvane::config

#endif
