// The program's entry: configuration, logger, routes, server, browser, and
// the wait for a stop request.
#include "config/buildinfo.h"
#include "config/config.h"
#include "config/last_port.h"
#include "config/stop.h"
#include "config/stop_signals.h"
#include "http/embedded.h"
#include "http/http_server.h"
#include "http/server.h"
#include "lib/descriptor_limit.h"
#include "lib/open_browser.h"
#include "route/ini.h"
#include "zlog/zlog.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {
namespace net = boost::asio;
using namespace corvane;

// Waits for the stop request, then closes the server: at once the listener
// and the WebSockets; a reply already being answered (GET /exit's own "OK")
// gets a moment to leave first.
net::awaitable<void> waitForStop(http::Server& server, config::StopQueue& stop, bool& stopped) {
  co_await stop.async_receive(net::as_tuple(net::use_awaitable));
  zlog::Logger.Info("Server stop");
  server.Stop();
  net::steady_timer timer(co_await net::this_coro::executor);
  for (int i = 0; i < 200 && server.RepliesInFlight() > 0; ++i) {
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(net::as_tuple(net::use_awaitable));
  }
  server.Close();
  stopped = true;
  server.IoContext().stop();
}

// Whether the web server could listen on port now: the server's own bind,
// given up at once.
bool listenPortFree(int port) {
  net::io_context io(1);
  http::Server probe(io);
  return !probe.Listen(static_cast<std::uint16_t>(port));
}

void onTaskEnd(const char* task, std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    zlog::Logger.Fatal(ex.what(), {zlog::Str("call", task)});
  }
}

}  // namespace

int main(int argc, char** argv) {
  net::io_context ioc(1);
  config::StopQueue stop(ioc, 1);

  auto outcome = config::Configure(argc, argv, std::cout, std::cerr,
                                   {.portFree = listenPortFree, .notices = http::EmbeddedNotices()});
  if (!outcome.values) return outcome.exitStatus;
  const config::Values& values = *outcome.values;
  config::KeepLastPort(values.dataDir, values.port);
  zlog::Init(config::Mode, values.logPath);
  if (std::string err = lib::RaiseDescriptorLimit(); !err.empty())
    zlog::Logger.Warn("descriptor limit not raised", {zlog::Str("call", "setrlimit"), zlog::Str("error", err)});

  // The route package's module state, made before the entry's sequence.
  route::Module module;
  module.labelsPath = config::JoinOpsPath("storage", "labels.json");
  module.presetsPath = config::JoinOpsPath("storage", "presets.json");
  module.hub = std::make_shared<lib::WSManager>(ioc.get_executor());
  module.sendQueue = link::NewSendQueue(ioc.get_executor());
  module.layouts = device::Layouts::FromApp(http::EmbeddedApp());
  module.originRule = [patterns = values.allowedOrigins](std::string_view origin, std::string_view host) {
    return config::OriginAllowed(origin, host, patterns);
  };

  http::Server server(ioc);
  route::Register(server, module);

  net::co_spawn(ioc,
                http::HttpServer(server, {.dev = values.dev,
                                          .port = values.port,
                                          .version = config::Version,
                                          .stop = &stop,
                                          .app = http::EmbeddedApp(),
                                          .notices = http::EmbeddedNotices(),
                                          .guard = {.hostNames = http::OwnHostNames(),
                                                    .originPatterns = values.allowedOrigins}}),
                [](std::exception_ptr e) { onTaskEnd("HttpServer", e); });

  net::post(ioc, [url = fmt::format("http://localhost:{}", values.port)] { lib::Openbrowser(url); });

  auto stopSignals = config::SubscribeStopSignals(ioc, stop);

  zlog::Logger.Info("Server start");
  bool stopped = false;
  net::co_spawn(ioc, waitForStop(server, stop, stopped), [](std::exception_ptr e) { onTaskEnd("stop", e); });
  ioc.run();

  // The console's last word, whatever ended the wait: the window may stay
  // open after the program, and the browser tab no longer says it.
  std::printf("Corvane stopped\n");
  // Tasks still running (hub, UDP, WebSocket links) end with the process.
  std::fflush(nullptr);
  std::_Exit(stopped ? 0 : 1);
}
