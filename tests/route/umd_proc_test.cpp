// TSL UMD messages through the real server to a UDP receiver on loopback.
// The datagrams are read back by the protocol's published field layout.
#include "support/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::testsupport {
namespace {
namespace net = boost::asio;
using net::ip::udp;

class UdpReceiver {
 public:
  // Binding to port 0 on loopback lets the system pick a free port, which Port() reads back so
  // each test can name it as the destination in its request body.
  UdpReceiver() : socket_(ioc_, udp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    // A three-second receive time-out on the blocking socket makes receive_from fail instead of
    // hanging when the server sends nothing; Receive then gives an empty result and the size
    // checks that follow fail.
    timeval tv{3, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  int Port() const { return socket_.local_endpoint().port(); }
  // One datagram and the port it came from; empty on time-out.
  std::pair<std::vector<std::uint8_t>, int> Receive() {
    // 70000 bytes is more than any UDP payload can be, so no datagram is cut short; the buffer is
    // shrunk to the received size below.
    std::vector<std::uint8_t> buf(70000);
    udp::endpoint from;
    boost::system::error_code ec;
    auto n = socket_.receive_from(net::buffer(buf), from, 0, ec);
    // A time-out or any other error gives an empty vector and port 0.
    if (ec) return {{}, 0};
    buf.resize(n);
    return {buf, from.port()};
  }

 private:
  net::io_context ioc_;
  udp::socket socket_;
};

// Reads two bytes, least significant first: bytes 0x0E, 0x00 give 14. The caller keeps at + 1
// inside the vector.
unsigned le16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

struct Dmsg {
  unsigned index, control;
  std::string text;
};

// PBC, VER, FLAGS, SCREEN, then INDEX, CONTROL, LENGTH, TEXT per display.
struct V5Packet {
  unsigned pbc, ver, flags, screen;
  std::vector<Dmsg> displays;
};

// Walks the displays after the six header bytes while a whole six-byte display header remains;
// each display's LENGTH says how many text bytes follow before the next display begins.
V5Packet decodeV5(const std::vector<std::uint8_t>& b) {
  // VER and FLAGS are one byte each, while PBC and SCREEN are two.
  V5Packet p{le16(b, 0), b[2], b[3], le16(b, 4), {}};
  for (std::size_t at = 6; at + 6 <= b.size();) {
    Dmsg d{le16(b, at), le16(b, at + 2), {}};
    unsigned len = le16(b, at + 4);
    d.text.assign(b.begin() + at + 6, b.begin() + at + 6 + len);
    p.displays.push_back(d);
    at += 6 + len;
  }
  return p;
}

// Undoes streaming: drops the two lead-in bytes the caller has already checked, then keeps one
// 0xFE of each doubled pair, so FE FE 00 becomes FE 00 and a lone FE stays.
std::vector<std::uint8_t> unstuff(const std::vector<std::uint8_t>& b) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 2; i < b.size(); ++i) {
    out.push_back(b[i]);
    if (b[i] == 0xFE && i + 1 < b.size() && b[i + 1] == 0xFE) ++i;
  }
  return out;
}

// receiver_ is built with the fixture before SetUp runs, so its port is ready when a test composes
// its body; SetUp starts the server for each test.
class UmdProcTest : public testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_ISOLATION();
    server_ = StartServer();
  }
  HttpResult Post(const std::string& path, const std::string& body) {
    return Http(server_.port, "POST", path, body, {{"Content-Type", "application/json"}});
  }
  RunningServer server_;
  UdpReceiver receiver_;
};

// The v3 packet is 18 bytes: an address byte, a control byte, then a 16-byte label padded with
// zeros.
TEST_F(UmdProcTest, V31Packet) {
  auto res = Post("/tslumd/v3", R"({"IP":"127.0.0.1","Port":)" + std::to_string(receiver_.Port()) +
                                    R"(,"Address":12,"Brightness":2,"T1":1,"T4":1,"Label":"STUDIO 4"})");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "{\"message\":\"ok\"}\n");
  auto [data, from] = receiver_.Receive();
  ASSERT_EQ(data.size(), 18u);
  // The test expects the datagram to leave from port 19522, not from an ephemeral port.
  EXPECT_EQ(from, 19522);
  // Address 12 arrives as 0x8C, with the top bit set above the address.
  EXPECT_EQ(data[0] - 0x80, 12);                 // address
  // T1 and T4 set bits 0 and 3 of the control byte.
  EXPECT_EQ(data[1] & 0x0F, 0b1001);             // tallies 1 and 4
  // Brightness 2 sits in bits 4 and 5.
  EXPECT_EQ((data[1] >> 4) & 3, 2);              // brightness
  EXPECT_EQ(std::string(data.begin() + 2, data.begin() + 10), "STUDIO 4");
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 10, data.end()), std::vector<std::uint8_t>(8, 0));
}

// With Unicode the label is sent as UTF-16 little-endian, so the five characters of "Cam é" make
// ten bytes, é becoming E9 00.
TEST_F(UmdProcTest, V50PacketPlainAndStreamed) {
  std::string body = R"({"IP":"127.0.0.1","Port":)" + std::to_string(receiver_.Port()) +
                     R"(,"Unicode":true,"Screen":254,"Displays":[{"Index":3,"Brightness":1,"RH":1,"TXT":2,"LH":3,"Label":"Cam é"},{"Index":4,"Label":""}]})";
  ASSERT_EQ(Post("/tslumd/v5", body).status, 200);
  auto [plain, from] = receiver_.Receive();
  EXPECT_EQ(from, 19522);
  ASSERT_GE(plain.size(), 6u);
  auto p = decodeV5(plain);
  // PBC counts the bytes after itself, hence the size minus its own two.
  EXPECT_EQ(p.pbc, plain.size() - 2);
  EXPECT_EQ(p.ver, 0u);
  // FLAGS is 1 here, where Unicode is requested.
  EXPECT_EQ(p.flags, 1u);
  EXPECT_EQ(p.screen, 254u);
  ASSERT_EQ(p.displays.size(), 2u);
  EXPECT_EQ(p.displays[0].index, 3u);
  // Control packs RH in bits 0-1, TXT in bits 2-3, LH in bits 4-5 and brightness in bits 6-7: 1 +
  // 8 + 48 + 64 = 121.
  EXPECT_EQ(p.displays[0].control, 1u | (2u << 2) | (3u << 4) | (1u << 6));
  EXPECT_EQ(p.displays[0].text, std::string("C\0a\0m\0 \0\xE9\0", 10));
  // An empty label gives a display with LENGTH 0 and no text.
  EXPECT_EQ(p.displays[1].text, "");

  // Replacing zero characters inserts "Stream":true ahead of the Unicode key, so the second
  // request differs from the first only in being streamed.
  body.replace(body.find("\"Unicode\""), 0, "\"Stream\":true,");
  ASSERT_EQ(Post("/tslumd/v5", body).status, 200);
  auto [streamed, from2] = receiver_.Receive();
  ASSERT_GE(streamed.size(), 2u);
  // A streamed packet begins with FE 02, and unstuffing it must give back the plain packet byte
  // for byte.
  EXPECT_EQ(streamed[0], 0xFE);
  EXPECT_EQ(streamed[1], 0x02);
  EXPECT_EQ(unstuff(streamed), plain);
}

// No refused request may send anything: the first datagram the receiver gets afterwards has to be
// the 18-byte v3 packet from the last, good request.
TEST_F(UmdProcTest, BadBodiesSendNothingAndTheServerGoesOn) {
  EXPECT_EQ(Post("/tslumd/v5", R"({"Displays":[]})").status, 500);
  EXPECT_EQ(Post("/tslumd/v3", R"({"Port":"19522"})").status, 500);
  EXPECT_EQ(Http(server_.port, "POST", "/tslumd/v3", "{}", {{"Content-Type", "text/plain"}}).status, 415);
  // A 70000-character label cannot fit in one datagram, and the request is refused with 500.
  std::string huge = R"({"Displays":[{"Label":")" + std::string(70000, 'x') + R"("}]})";
  EXPECT_EQ(Post("/tslumd/v5", huge).status, 500);
  // IP and Port alone are enough for a v3 packet.
  EXPECT_EQ(Post("/tslumd/v3", R"({"IP":"127.0.0.1","Port":)" + std::to_string(receiver_.Port()) + "}").status, 200);
  auto [data, from] = receiver_.Receive();
  EXPECT_EQ(data.size(), 18u);  // only the good one arrived
}

// The answer comes after the send and tells its outcome: this network has
// loopback only, so nothing routes to 10.9.9.9.
TEST_F(UmdProcTest, ASendWithoutRouteIs500WithTheError) {
  auto v3 = Post("/tslumd/v3", R"({"IP":"10.9.9.9","Port":4000,"Label":"CAM"})");
  EXPECT_EQ(v3.status, 500);
  EXPECT_EQ(v3.body, "{\"message\":\"Network is unreachable (10.9.9.9:4000)\"}\n");
  auto v5 = Post("/tslumd/v5", R"({"IP":"10.9.9.9","Displays":[{"Label":"CAM"}]})");
  EXPECT_EQ(v5.status, 500);
  // Without a Port the v5 destination is 19523, and the error message names it together with the
  // address.
  EXPECT_EQ(v5.body, "{\"message\":\"Network is unreachable (10.9.9.9:19523)\"}\n");
  // The link goes on: a good one is answered "ok" and has arrived.
  auto ok = Post("/tslumd/v3", R"({"IP":"127.0.0.1","Port":)" + std::to_string(receiver_.Port()) + "}");
  EXPECT_EQ(ok.body, "{\"message\":\"ok\"}\n");
  auto [data, from] = receiver_.Receive();
  EXPECT_EQ(data.size(), 18u);
}

// The address forms the pages take, no more: a missing address or one with
// leading zeros is refused before anything is sent.
TEST_F(UmdProcTest, AMissingOrMalformedAddressIsRefused) {
  // Every body carries the receiver's port, so a datagram that slipped through would reach the
  // receiver ahead of the final one.
  std::string port = std::to_string(receiver_.Port());
  struct Case {
    std::string path, body, message;
  };
  // The cases are a missing and an empty address, leading zeros for either endpoint, and an IPv6
  // literal; each expects 500 with the exact message.
  for (const Case& c : std::vector<Case>{
           {"/tslumd/v3", R"({"Port":)" + port + "}", "Please input ip"},
           {"/tslumd/v5", R"({"IP":"","Port":)" + port + R"(,"Displays":[{}]})", "Please input ip"},
           {"/tslumd/v3", R"({"IP":"192.168.001.020","Port":)" + port + "}", "invalid ip: 192.168.001.020"},
           {"/tslumd/v5", R"({"IP":"127.0.0.01","Port":)" + port + R"(,"Displays":[{}]})", "invalid ip: 127.0.0.01"},
           {"/tslumd/v3", R"({"IP":"::1","Port":)" + port + "}", "invalid ip: ::1"},
       }) {
    auto res = Post(c.path, c.body);
    // Streaming the body into the failure message shows which case failed.
    EXPECT_EQ(res.status, 500) << c.body;
    EXPECT_EQ(res.body, "{\"message\":\"" + c.message + "\"}\n") << c.body;
  }
  // Nothing of them arrived: the first datagram is this one's.
  ASSERT_EQ(Post("/tslumd/v3", R"({"IP":"127.0.0.1","Port":)" + port + R"(,"Label":"LAST"})").status, 200);
  auto [data, from] = receiver_.Receive();
  ASSERT_EQ(data.size(), 18u);
  // Bytes 2 to 5 are the start of the label, so reading LAST here proves this is the final
  // request's datagram and not one from a refused request.
  EXPECT_EQ(std::string(data.begin() + 2, data.begin() + 6), "LAST");
}

}  // namespace
}  // namespace corvane::testsupport
