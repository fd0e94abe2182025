// SendVia on Windows: WSASendMsg with an IP_PKTINFO control message naming the
// interface and the source address, as on Linux, so a limited broadcast
// (255.255.255.255) leaves through each interface in turn, not only the one
// the routing table picks.
#if defined(_WIN32)

#include "link/ifsend.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <cstring>

namespace corvane::link {

boost::system::error_code SendVia(boost::asio::ip::udp::socket& socket, std::span<const std::uint8_t> data,
                                  const boost::asio::ip::udp::endpoint& to, const Via& via) {
  WSABUF part{static_cast<ULONG>(data.size()), reinterpret_cast<CHAR*>(const_cast<std::uint8_t*>(data.data()))};

  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
  WSAMSG message{};
  // An IPv4 endpoint (the caller checks): its own address structure serves.
  message.name = const_cast<sockaddr*>(to.data());
  message.namelen = static_cast<int>(to.size());
  message.lpBuffers = &part;
  message.dwBufferCount = 1;
  message.Control.buf = control;
  message.Control.len = sizeof control;

  WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
  IN_PKTINFO info{};
  info.ipi_ifindex = via.interfaceIndex;
  info.ipi_addr.s_addr = htonl(via.source.to_uint());  // the source address; 0.0.0.0 lets the system choose
  std::memcpy(WSA_CMSG_DATA(header), &info, sizeof info);

  DWORD sent = 0;
  if (::WSASendMsg(socket.native_handle(), &message, 0, &sent, nullptr, nullptr) == 0) return {};
  // WSAEWOULDBLOCK compares equal to would_block: the caller waits and tries again.
  return {::WSAGetLastError(), boost::system::system_category()};
}

}  // namespace corvane::link

#endif
