// A page that closes its link leaves no ERROR line in the log: the ending
// the operator asked for is no failure, over the network as over a serial line.
#include "support/server.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::testsupport {
namespace {
using namespace std::chrono_literals;

std::string logText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct LinkCase {
  const char* name;
  bool serial;
};

class LinkCloseLogTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkCloseLogTest, OperatorCloseIsNoError) {
  CORVANE_REQUIRE_ISOLATION();
  int master = -1;
  std::string target = "/lan";
  if (GetParam().serial) {
    char name[128] = {};
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0) << std::strerror(errno);
    ::close(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    target = "/rs422?name=" + SerialPortName(name) + "&baudRate=115200";
  }
  TempDir home;
  auto server = StartServer("corvane", home.Path());
  {
    WsTestClient client;
    ASSERT_TRUE(client.Connect(server.port, target));
    ASSERT_TRUE(client.Send(R"({"cmd":"read","deviceId":1,"screenId":0,"ip":"127.0.0.9"})"));
    client.Drain(300ms);
    client.Close();
  }
  // The server ends the link after the handshake; give its tasks the moment.
  std::this_thread::sleep_for(500ms);
  server.process->RequestStop();
  ASSERT_TRUE(server.process->Wait(10s).has_value());
  if (master >= 0) ::close(master);

  std::string log = logText(home.Path() + "/Corvane.DATA/log/Corvane.log");
  EXPECT_EQ(log.find("\tERROR\t"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Links, LinkCloseLogTest,
                         testing::Values(LinkCase{"Lan", false}, LinkCase{"Serial", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testsupport
