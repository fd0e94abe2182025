// A datagram sent through a named interface on Windows arrives, from the
// chosen source address and the sending socket's port. (Wine ignores the
// interface of an outgoing IP_PKTINFO, so which link a broadcast leaves by is
// not shown here.)
#include "link/ifsend.h"
#include "search/netif.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace corvane::link {
namespace {
namespace net = boost::asio;
using net::ip::udp;

unsigned loopbackIndex() {
  auto interfaces = search::ListInterfaces();
  if (!interfaces) return 0;
  for (const search::NetIf& nif : *interfaces)
    if (nif.loopback && nif.index != 0) return nif.index;
  return 0;
}

struct Sockets {
  net::io_context io;
  udp::socket sender{io, udp::endpoint(net::ip::address_v4::any(), 0)};
  udp::socket receiver{io, udp::endpoint(net::ip::address_v4::loopback(), 0)};
};

TEST(SendViaTest, ArrivesThroughTheLoopbackWithItsSource) {
  unsigned index = loopbackIndex();
  ASSERT_NE(index, 0u) << "no loopback interface listed";
  Sockets s;
  const std::vector<std::uint8_t> frame{0x5A, 0x0B, 0x00, 0x20, 0x01, 0xFF};
  ASSERT_FALSE(SendVia(s.sender, frame, s.receiver.local_endpoint(), Via{index, net::ip::address_v4::loopback()}));

  std::array<std::uint8_t, 64> buffer{};
  udp::endpoint from;
  std::size_t n = s.receiver.receive_from(net::buffer(buffer), from);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)), frame);
  EXPECT_EQ(from.address(), net::ip::address(net::ip::address_v4::loopback()));
  EXPECT_EQ(from.port(), s.sender.local_endpoint().port());
}

}  // namespace
}  // namespace corvane::link
