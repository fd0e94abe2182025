// Ports held by one socket alone on Windows, where a later socket that asks
// for SO_REUSEADDR could otherwise bind a port in use: the listener and the
// shared UDP socket.
#include "http/listen_address.h"
#include "link/udp_port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <winsock2.h>

namespace corvane {
namespace {
namespace net = boost::asio;

bool exclusive(SOCKET s) {
  BOOL on = FALSE;
  int size = sizeof on;
  return ::getsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&on), &size) == 0 && on;
}

TEST(ExclusivePortTest, TheUdpSocketHoldsItsPortAlone) {
  net::io_context io;
  net::ip::udp::socket held(io);
  held.open(net::ip::udp::v4());
  ASSERT_FALSE(link::HoldPortAlone(held));
  held.bind({net::ip::address_v4::loopback(), 0});
  EXPECT_TRUE(exclusive(held.native_handle()));

  net::ip::udp::socket second(io);
  second.open(net::ip::udp::v4());
  second.set_option(net::socket_base::reuse_address(true));
  boost::system::error_code ec;
  second.bind(held.local_endpoint(), ec);
  EXPECT_TRUE(ec) << "a second socket shares the port";
}

TEST(ExclusivePortTest, TheListenerHoldsItsPortAlone) {
  net::io_context io;
  net::ip::tcp::acceptor held(io);
  held.open(net::ip::tcp::v4());
  ASSERT_FALSE(http::HoldListenAddress(held));
  held.bind({net::ip::address_v4::loopback(), 0});
  held.listen();
  EXPECT_TRUE(exclusive(held.native_handle()));

  net::ip::tcp::acceptor second(io);
  second.open(net::ip::tcp::v4());
  second.set_option(net::socket_base::reuse_address(true));
  boost::system::error_code ec;
  second.bind(held.local_endpoint(), ec);
  EXPECT_TRUE(ec) << "a second listener shares the port";
}

}  // namespace
}  // namespace corvane
