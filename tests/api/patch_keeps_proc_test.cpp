// A PATCH through the control API keeps every setting it does not name as the
// monitor holds it now, also one changed a moment ago by another client: for
// every device code, a page changes every field of one command behind the
// API's back, then the API changes Brightness, and the monitor is read through
// the page again. The fields are taken apart with the web app's own
// device-layouts.json, so that no layout is written down here.
#include "device/layouts.h"
#include "link/model.h"
#include "support/server.h"
#include "support/ws_client.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvane::testsupport {
namespace {
namespace json = boost::json;
using namespace std::chrono_literals;

const device::Layouts& layouts() {
  static const device::Layouts loaded = [] {
    std::ifstream in(std::string(CORVANE_WEBAPP_DIST) + "/device-layouts.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto parsed = device::Layouts::Parse(text.str(), error);
    EXPECT_TRUE(parsed) << "device-layouts.json of the built web app: " << error;
    return parsed ? std::move(*parsed) : device::Layouts{};
  }();
  return loaded;
}

// The data of the monitor's next "read" reply to a read the page sends now.
std::vector<std::uint8_t> readThroughPage(WsTestClient& page) {
  page.Drain(300ms);  // replies to the API's own reads
  EXPECT_TRUE(page.Send(R"({"cmd":"read","deviceId":3,"screenId":1,"ip":"127.0.0.2"})"));
  for (int i = 0; i < 10; ++i) {
    auto m = page.Read(3s);
    if (!m) break;
    const auto reply = json::parse(m->text).as_object();
    if (reply.at("cmd") != "read" || !reply.at("data").is_array()) continue;
    std::vector<std::uint8_t> data;
    for (const auto& b : reply.at("data").as_array()) data.push_back(static_cast<std::uint8_t>(b.to_number<int>()));
    return data;
  }
  ADD_FAILURE() << "no read reply reached the page";
  return {};
}

class PatchKeepsOtherChanges : public testing::TestWithParam<int> {};

TEST_P(PatchKeepsOtherChanges, EveryFieldItDoesNotNameStaysAsAnotherClientLeftIt) {
  CORVANE_REQUIRE_ISOLATION();
  const int code = GetParam();
  auto server = StartServer("corvane");
  auto sim = std::make_unique<ChildProcess>(
      BinaryPath("corvane-devsim"),
      std::vector<std::string>{"--bind", "127.0.0.2", "--code", std::to_string(code), "--id", "3", "--verbose"});
  ASSERT_TRUE(sim->WaitForOutput("\"event\":\"ready\"", 5s)) << sim->Stderr();
  const auto* codeLayouts = layouts().Code(code);
  ASSERT_TRUE(codeLayouts);

  // The API sees the screen first: a copy it kept would now be out of date.
  ASSERT_EQ(Http(server.port, "GET", "/api/v1/devices/127.0.0.2/screens/1").status, 200);

  WsTestClient page;
  ASSERT_TRUE(page.Connect(server.port, "/lan")) << page.UpgradeStatus();
  const auto before = readThroughPage(page);
  const auto* form = codeLayouts->FormFor(before.size());
  ASSERT_TRUE(form) << before.size() << " values";
  const auto plain = device::PlainFields(*codeLayouts, *form);
  json::object record = device::ReadFields(*form, before);

  // A command of plain fields that does not carry Brightness: the page sets
  // each of its fields to another value.
  std::string cmd;
  std::vector<std::string> changed;
  for (const auto& [name, payload] : form->writes) {
    std::vector<std::string> fields;
    bool plainOnly = true, carriesBrightness = false;
    for (const auto& e : payload.layout) {
      plainOnly = plainOnly && plain.contains(e.field);
      carriesBrightness = carriesBrightness || e.field == "Brightness";
      if (plain.contains(e.field)) fields.push_back(e.field);
    }
    if (plainOnly && !carriesBrightness && !fields.empty()) {
      cmd = name;
      changed = fields;
      break;
    }
  }
  ASSERT_FALSE(cmd.empty()) << "no command of plain fields beside Brightness's";
  for (const auto& f : changed) {
    const auto max = plain.at(f).max;
    record[f] = (record.at(f).to_number<std::int64_t>() + 1) % (max + 1);
  }
  const auto bytes = device::WritePayload(form->writes.at(cmd), record);
  json::array data;
  for (auto b : bytes) data.push_back(b);
  ASSERT_TRUE(page.Send(json::serialize(json::object{
      {"cmd", cmd}, {"deviceId", 3}, {"screenId", 1}, {"ip", "127.0.0.2"}, {"data", data}})));
  const auto code8 = link::Xmap.Code(cmd);
  ASSERT_TRUE(code8);
  ASSERT_TRUE(sim->WaitForOutput("\"cmd\":" + std::to_string(*code8) + ",", 3s)) << sim->Stdout();

  const auto brightness = record.at("Brightness").to_number<int>() == 42 ? 43 : 42;
  const auto r = Http(server.port, "PATCH", "/api/v1/devices/127.0.0.2/screens/1",
                      "{\"Brightness\":" + std::to_string(brightness) + "}", {{"Content-Type", "application/json"}});
  ASSERT_EQ(r.status, 200) << r.body;

  const json::object after = device::ReadFields(*form, readThroughPage(page));
  for (const auto& [name, field] : plain) {
    const auto want = name == "Brightness" ? json::value(brightness) : record.at(name);
    EXPECT_EQ(after.at(name).to_number<std::int64_t>(), want.to_number<std::int64_t>())
        << name << (std::find(changed.begin(), changed.end(), name) != changed.end() ? " (set by the page)" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, PatchKeepsOtherChanges, testing::Values(2, 6, 135, 138, 139),
                         [](const auto& info) { return "code_" + std::to_string(info.param); });

}  // namespace
}  // namespace corvane::testsupport
