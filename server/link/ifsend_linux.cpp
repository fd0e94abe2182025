// SendVia on Linux: sendmsg with IP_PKTINFO (ip(7)). The interface index makes
// the datagram leave through that interface even when no route leads there,
// which a limited broadcast (255.255.255.255) otherwise needs.
#if defined(__linux__)

#include "link/ifsend.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corvane::link {

boost::system::error_code SendVia(boost::asio::ip::udp::socket& socket, std::span<const std::uint8_t> data,
                                  const boost::asio::ip::udp::endpoint& to, const Via& via) {
  iovec part{const_cast<std::uint8_t*>(data.data()), data.size()};

  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  // An IPv4 endpoint (the caller checks): its own address structure serves.
  message.msg_name = const_cast<sockaddr*>(to.data());
  message.msg_namelen = static_cast<socklen_t>(to.size());
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;

  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(via.interfaceIndex);
  info.ipi_spec_dst.s_addr = htonl(via.source.to_uint());  // the source address; 0.0.0.0 lets the kernel choose
  std::memcpy(CMSG_DATA(header), &info, sizeof info);

  for (;;) {
    if (::sendmsg(socket.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return {};
    if (errno == EINTR) continue;
    return {errno, boost::system::system_category()};
  }
}

}  // namespace corvane::link

#endif
