// corvane-devsim: the command line and the start; everything else lives in
// devsim_core.
#include "devsim/device.h"
#include "devsim/events.h"
#include "devsim/options.h"
#include "devsim/pseudo_terminal.h"
#include "devsim/serial_link.h"
#include "devsim/udp_link.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
using namespace corvane::devsim;

namespace {

int run(const Options& options) {
  // The concurrency hint of 1 matches the single thread that calls run() below. All coroutines and
  // handlers share this one thread, so Bus and DelayQueue are never touched at the same time.
  net::io_context context(1);
  int status = 0;
  // Completion handler for every served link. The first one to end, with or without an exception,
  // stops the context and with it all the others. Only an exception sets the exit status to 1.
  auto finished = [&](const std::exception_ptr& error) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-devsim: %s\n", e.what());
      }
      status = 1;
    }
    context.stop();
  };
  net::signal_set signals(context, SIGINT, SIGTERM);
  // Ctrl-C or SIGTERM stops the context for a normal exit with status 0. An error code here means
  // the wait was cancelled.
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) context.stop();
  });

  if (options.transport == Transport::Udp) {
    // One device, one bus and one socket per address: each answers, keeps
    // its state and holds its replies back on its own.
    std::deque<Bus> buses;
    std::deque<net::ip::udp::socket> sockets;
    for (std::size_t n = 0; n < options.devices.size(); ++n) {
      // binds has one entry per device, filled by ParseOptions in the same order.
      const std::string& address = options.binds.at(n);
      const net::ip::udp::endpoint at(net::ip::make_address_v4(address), options.port);
      net::ip::udp::socket& socket = sockets.emplace_back(context, at.protocol());
      boost::system::error_code ec;
      // The first address that cannot be bound ends the run with 1 before any device starts
      // serving. Sockets already opened close as the deques go out of scope.
      if (socket.bind(at, ec)) {
        std::fprintf(stderr, "corvane-devsim: cannot bind %s:%u: %s\n", address.c_str(), options.port,
                     ec.message().c_str());
        return 1;
      }
      buses.emplace_back(std::vector<Device>{Device(options.devices[n])});
    }
    for (std::size_t n = 0; n < sockets.size(); ++n) {
      // Only fleet devices get a label. For a single device it stays empty, so its verbose lines
      // carry no "at".
      std::string label = options.fleet ? fmt::format("{}:{}", options.binds[n], options.port) : std::string();
      net::co_spawn(context,
                    ServeUdp(sockets[n], buses[n], options.verbose, options.replyDelay, std::move(label)),
                    finished);
    }
    if (options.verbose) {
      // For a fleet, the ready line shows the first and last address rather than every one.
      const std::string range = options.fleet && options.binds.size() > 1
                                    ? fmt::format("{}-{}", options.binds.front(), options.binds.back())
                                    : options.binds.front();
      PrintLine(ReadyEvent("udp", fmt::format("{}:{}", range, options.port)));
    }
    context.run();
    return status;
  }

  std::vector<Device> devices;
  // Unlike UDP, every device shares one bus behind the one line.
  for (const DeviceSetup& setup : options.devices) devices.emplace_back(setup);
  Bus bus(std::move(devices));
  net::serial_port port(context);
  PtyPair pty;
  std::string path = options.serialPath;
  if (options.pty) {
    // Failures in OpenPty, MakeLink or OpenSerial throw out of run and are reported by main with
    // exit status 1.
    pty = OpenPty();
    port.assign(pty.master);
    path = pty.slavePath;
    // Printed before anything else is served, so a test can read the slave path from the first
    // output line.
    PrintLine("pty " + path);
    if (!options.link.empty()) MakeLink(options.link, path);
  } else {
    OpenSerial(port, path, options.baud);
  }
  if (options.verbose) PrintLine(ReadyEvent("serial", path));
  net::co_spawn(context, ServeSerial(port, bus, options.verbose, options.replyDelay), finished);
  context.run();
  // Reached only after the context stops. The link is removed only if it still points at this
  // slave, and then the kept-open slave descriptor is closed.
  if (options.pty) {
    if (!options.link.empty()) RemoveLink(options.link, path);
    ::close(pty.slave);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Drops argv[0], so ParseOptions sees only the options.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = ParseOptions(args);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "corvane-devsim: %s\n", error->c_str());
    // A bad command line exits with 2, kept apart from the 1 of a runtime failure.
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::fwrite(Usage().data(), 1, Usage().size(), stdout);
    return 0;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-devsim: %s\n", e.what());
    return 1;
  }
}
