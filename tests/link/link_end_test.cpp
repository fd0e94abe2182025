/*
 * Checks how ExpectedLinkEnd sorts the error code a link ended with: a WebSocket close handshake,
 * end of stream and a cancellation count as expected endings, while a reset, a timeout, a bad
 * frame and an over-long message do not. Each case is one code and its expected answer.
 */
#include "link/link_end.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace corvane::link {
namespace {

// One row of the table: name becomes the test's name suffix, and expected is true when ec must
// count as an ordinary ending.
struct EndCase {
  const char* name;
  boost::system::error_code ec;
  bool expected;
};

class LinkEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(LinkEndTest, ClassifiesTheEnding) {
  EXPECT_EQ(ExpectedLinkEnd(GetParam().ec), GetParam().expected) << GetParam().ec.message();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LinkEndTest,
    testing::Values(EndCase{"CloseHandshake", boost::beast::websocket::error::closed, true},
                    EndCase{"EndOfStream", boost::asio::error::eof, true},
                    EndCase{"ServerCancel", boost::asio::error::operation_aborted, true},
                    EndCase{"Reset", boost::asio::error::connection_reset, false},
                    EndCase{"TimedOut", boost::asio::error::timed_out, false},
                    EndCase{"BadFrame", boost::beast::websocket::error::bad_opcode, false},
                    EndCase{"MessageTooBig", boost::beast::websocket::error::message_too_big, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::link
