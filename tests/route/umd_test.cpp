// The UMD endpoints, driven without sockets: what they answer and what they
// put on the send queue. A stand-in for the send task takes the datagram and
// tells the endpoint the outcome of its send.
#include "route/umd.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace corvane::route {
using link::CloseSendQueue;
using link::NewSendQueue;
using link::Pack;
using link::SendQueue;

namespace {
namespace net = boost::asio;
namespace bhttp = boost::beast::http;

// What post observed: the reply's status and body, and the Pack the handler queued, if any; sent
// stays empty when it queued nothing.
struct Outcome {
  unsigned status = 0;
  std::string body;
  std::optional<Pack> sent;
};

// Posts `body` and runs the handler to its end; a datagram it queues is taken
// and its send reported as `sendResult`.
Outcome post(const http::Handler& handler, SendQueue& queue, net::io_context& ioc, std::string body,
             std::string contentType = "application/json", boost::system::error_code sendResult = {}) {
  // A fresh context per call carries only the method, content type and body, with no socket
  // involved.
  http::Context ctx;
  ctx.req.method(bhttp::verb::post);
  // An empty contentType leaves the header out, which the refusal cases use for a request with no
  // type at all.
  if (!contentType.empty()) ctx.req.set(bhttp::field::content_type, contentType);
  ctx.req.body() = std::move(body);
  bool done = false;
  // The completion handler fails the test if the coroutine ends in an exception, and marks the
  // reply as ready.
  net::co_spawn(ioc, handler(ctx), [&done](std::exception_ptr e) {
    EXPECT_FALSE(e);
    done = true;
  });
  // poll leaves the context stopped once it runs out of work, so it must be restarted before each
  // post reuses it.
  ioc.restart();
  Outcome out;
  // Each round runs ready work, then takes a queued Pack if there is one and reports sendResult to
  // its Notice. The handler waits on that report, so without the take it would never answer; the
  // 1000 rounds bound a handler that never finishes.
  for (int i = 0; i < 1000 && !done; ++i) {
    ioc.poll();
    queue.try_receive([&](boost::system::error_code, Pack p) {
      // Notice is checked before use; the outcome reported is the caller's sendResult, which is
      // success by default.
      if (p.Notice) p.Notice->Tell(sendResult);
      out.sent = std::move(p);
    });
  }
  EXPECT_TRUE(done) << "the handler never answered";
  // Read after the loop: if the handler never answered, these are whatever the context held, and
  // the EXPECT above has already failed.
  out.status = ctx.res.result_int();
  out.body = ctx.res.body();
  return out;
}

class UmdHandlerTest : public testing::Test {
 protected:
  net::io_context ioc;
  // The queue runs on the fixture's io_context, the one post polls, so queued Packs and the
  // handler's wait advance together.
  std::shared_ptr<SendQueue> queue = NewSendQueue(ioc.get_executor());
};

TEST_F(UmdHandlerTest, V3AddressOnlySendsTheZeroPacketToTheDevicePort) {
  auto out = post(umdV3Handler(queue), *queue, ioc, R"({"IP":"10.0.0.7"})");
  EXPECT_EQ(out.status, 200u);
  EXPECT_EQ(out.body, "{\"message\":\"ok\"}\n");
  ASSERT_TRUE(out.sent);
  EXPECT_EQ(out.sent->IP->to_string(), "10.0.0.7");
  // The test expects Port 0 in the Pack when the body names none.
  EXPECT_EQ(out.sent->Port, 0);
  std::vector<std::uint8_t> expected(18, 0);
  // Address 0 still carries the top bit, giving 0x80; with no label, every other byte is zero.
  expected[0] = 0x80;
  EXPECT_EQ(out.sent->Data, expected);
}

// The answer waits for the send and carries its outcome.
TEST_F(UmdHandlerTest, AFailedSendIs500WithTheErrorsText) {
  // Both handlers get the same body, and the v3 handler is expected to accept it too, Displays
  // included.
  for (bool v5 : {false, true}) {
    auto handler = v5 ? umdV5Handler(queue) : umdV3Handler(queue);
    auto out = post(handler, *queue, ioc, R"({"IP":"10.0.0.7","Port":4000,"Displays":[{}]})", "application/json",
                    net::error::network_unreachable);
    EXPECT_EQ(out.status, 500u) << v5;
    // The reply message is the error's text followed by the destination as ip:port.
    EXPECT_EQ(out.body, "{\"message\":\"" +
                            boost::system::error_code(net::error::network_unreachable).message() +
                            " (10.0.0.7:4000)\"}\n")
        << v5;
    EXPECT_TRUE(out.sent.has_value());
  }
}

TEST_F(UmdHandlerTest, ADatagramDroppedUnsentIs500) {
  http::Context ctx;
  ctx.req.method(bhttp::verb::post);
  ctx.req.set(bhttp::field::content_type, "application/json");
  ctx.req.body() = R"({"IP":"10.0.0.7"})";
  bool done = false;
  auto handler = umdV3Handler(queue);  // the coroutine reads its captures: keep it alive
  net::co_spawn(ioc, handler(ctx), [&done](std::exception_ptr) { done = true; });
  // One poll runs the handler up to its wait; nothing in this test takes the Pack from the queue.
  ioc.poll();
  EXPECT_FALSE(done);  // queued, waiting for the send
  CloseSendQueue(*queue);  // the send task gives up: the datagram is dropped
  // The drop resumes the handler, which answers with the text of operation_aborted.
  ioc.poll();
  ASSERT_TRUE(done);
  EXPECT_EQ(ctx.res.result_int(), 500u);
  EXPECT_NE(ctx.res.body().find(boost::system::error_code(net::error::operation_aborted).message()),
            std::string::npos)
      << ctx.res.body();
}

// Keys match whatever their case, and an unknown key with an array value is ignored.
TEST_F(UmdHandlerTest, V3KeysInAnyCaseAndDestination) {
  auto out = post(umdV3Handler(queue), *queue, ioc,
                  R"({"ip":"127.0.0.1","PORT":4000,"address":5,"T1":1,"t3":1,"Brightness":2,"label":"CAM","extra":[1]})");
  ASSERT_TRUE(out.sent);
  EXPECT_EQ(out.sent->IP->to_string(), "127.0.0.1");
  EXPECT_EQ(out.sent->Port, 4000);
  // 0x85 is 0x80 with address 5.
  EXPECT_EQ(out.sent->Data[0], 0x85);
  // 0x25 is brightness 2 in bits 4-5 (0x20), plus T1 at bit 0 and T3 at bit 2.
  EXPECT_EQ(out.sent->Data[1], 0x25);
  EXPECT_EQ(out.sent->Data[2], 'C');
}

TEST_F(UmdHandlerTest, V5ComposesAndStreams) {
  auto out = post(umdV5Handler(queue), *queue, ioc,
                  R"({"IP":"10.0.0.9","Screen":254,"Stream":true,"Displays":[{"Index":1,"Brightness":3,"RH":1,"LH":2,"Label":"CAM1"}]})");
  EXPECT_EQ(out.status, 200u);
  ASSERT_TRUE(out.sent);
  // Lead-in FE 02; PBC 14 (VER, FLAGS, SCREEN, a 6-byte display header and 4 text bytes); VER 0
  // and FLAGS 0; SCREEN 254 as FE 00 with its FE doubled; INDEX 1; CONTROL 0xE1 = RH 1 + LH 2<<4 +
  // brightness 3<<6; LENGTH 4; then CAM1.
  const std::vector<std::uint8_t> expected = {0xFE, 0x02, 0x0E, 0x00, 0x00, 0x00, 0xFE, 0xFE, 0x00, 0x01,
                                              0x00, 0xE1, 0x00, 0x04, 0x00, 0x43, 0x41, 0x4D, 0x31};
  EXPECT_EQ(out.sent->Data, expected);
}

// One refused request: the handler to use, the body and content type, and the status and message
// fragment the reply must carry. name becomes the suffix of the test's name.
struct Refusal {
  const char* name;
  bool v5;
  std::string body;
  const char* contentType;
  unsigned status;
  const char* message;  // a part of the reply's message
};

// Inheriting the fixture gives each case its own io_context and queue.
class UmdRefusalTest : public UmdHandlerTest, public testing::WithParamInterface<Refusal> {};

// Every case must leave the queue untouched, whatever the status.
TEST_P(UmdRefusalTest, AnswersAndSendsNothing) {
  const auto& c = GetParam();
  auto handler = c.v5 ? umdV5Handler(queue) : umdV3Handler(queue);
  auto out = post(handler, *queue, ioc, c.body, c.contentType);
  EXPECT_EQ(out.status, c.status) << out.body;
  EXPECT_NE(out.body.find(c.message), std::string::npos) << out.body;
  EXPECT_FALSE(out.sent.has_value());
}

// The cases are missing or empty Displays, values of the wrong JSON type, non-JSON and deeply
// nested bodies, content types other than JSON, ports below 0 or above 65535, and addresses that
// are not four decimal parts from 0 to 255 without leading zeros. Names must stay valid test
// identifiers, since they end up in the test name.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UmdRefusalTest,
    testing::Values(
        Refusal{"v5_no_displays", true, R"({"IP":"127.0.0.1"})", "application/json", 500,
                "\xE8\x87\xB3\xE5\xB0\x91\xE9\x9C\x80\xE8\xA6\x81"},
        Refusal{"v5_empty_displays", true, R"({"Displays":[]})", "application/json", 500,
                "\xE8\x87\xB3\xE5\xB0\x91"},
        Refusal{"v3_port_as_text", false, R"({"Port":"19522"})", "application/json", 500, "Port"},
        Refusal{"v5_text_in_displays", true, R"({"Displays":"x"})", "application/json", 500, "Displays"},
        Refusal{"v3_not_json", false, "not json", "application/json", 500, "\"message\""},
        Refusal{"v3_text_plain", false, "{}", "text/plain", 415, "application/json"},
        Refusal{"v5_form", true, "{}", "application/x-www-form-urlencoded", 415, "application/json"},
        Refusal{"v3_no_type", false, "{}", "", 415, "application/json"},
        Refusal{"v3_port_negative", false, R"({"Port":-1})", "application/json", 500, "Port out of range"},
        Refusal{"v5_port_huge", true, R"({"Port":70000,"Displays":[{}]})", "application/json", 500,
                "Port out of range"},
        Refusal{"v3_no_address", false, "{}", "application/json", 500, "Please input ip"},
        Refusal{"v5_empty_address", true, R"({"IP":"","Displays":[{}]})", "application/json", 500,
                "Please input ip"},
        // The same forms as the pages take: four numbers 0 to 255, no leading zeros.
        Refusal{"v3_leading_zeros", false, R"({"IP":"192.168.001.020"})", "application/json", 500,
                "invalid ip: 192.168.001.020"},
        Refusal{"v5_leading_zero", true, R"({"IP":"10.0.0.07","Displays":[{}]})", "application/json", 500,
                "invalid ip"},
        Refusal{"v3_three_parts", false, R"({"IP":"192.168.1"})", "application/json", 500, "invalid ip"},
        Refusal{"v3_part_above_255", false, R"({"IP":"10.0.0.256"})", "application/json", 500, "invalid ip"},
        Refusal{"v3_ipv6", false, R"({"IP":"::1"})", "application/json", 500, "invalid ip"},
        Refusal{"v3_host_name", false, R"({"IP":"localhost"})", "application/json", 500, "invalid ip"},
        Refusal{"v3_deep_nesting", false, "{\"Label\":" + std::string(10000, '[') + "}", "application/json", 500,
                "\"message\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The media type is matched without regard to case, and a charset parameter does not stop it
// counting as JSON.
TEST_F(UmdHandlerTest, JsonWithCharsetIsJson) {
  auto out = post(umdV3Handler(queue), *queue, ioc, R"({"IP":"10.0.0.7"})", "Application/JSON; charset=utf-8");
  EXPECT_EQ(out.status, 200u);
  EXPECT_TRUE(out.sent.has_value());
}

// An empty body binds (nothing is read); it then lacks the address.
TEST_F(UmdHandlerTest, EmptyBodyLacksTheAddress) {
  // With an empty body, a missing content type is not refused with 415, unlike v3_no_type, whose
  // body is {}.
  auto out = post(umdV3Handler(queue), *queue, ioc, "", "");
  EXPECT_EQ(out.status, 500u);
  EXPECT_EQ(out.body, "{\"message\":\"Please input ip\"}\n");
  EXPECT_FALSE(out.sent.has_value());
}

TEST_F(UmdHandlerTest, ClosedQueueIs500) {
  // Once the queue is closed before the request, the handler cannot queue its datagram, so it
  // answers 500 and nothing reaches the queue.
  CloseSendQueue(*queue);
  auto out = post(umdV3Handler(queue), *queue, ioc, R"({"IP":"10.0.0.7"})");
  EXPECT_EQ(out.status, 500u);
  EXPECT_FALSE(out.sent.has_value());
}

}  // namespace
}  // namespace corvane::route
