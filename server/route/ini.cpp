/*
 * Fills the module's label and preset stores from their paths, starts the LAN link's UDP side
 * through link::udpServer, then starts two detached coroutines on the server's io_context: the hub
 * and the control API's link, which share the module's hub and send queue. Their failures are only
 * logged, so the server goes on without them. Last it adds the application routes, where the
 * device and preset API handlers share one api::Link and the module's layouts. Register therefore
 * needs hub, sendQueue, layouts and both paths set in the module beforehand.
 */
#include "route/ini.h"

#include "zlog/zlog.h"

#include <boost/asio/co_spawn.hpp>

#include <exception>

#include "api/check.h"
#include "api/devices.h"
#include "api/link.h"
#include "api/openapi.h"
#include "api/screens.h"
#include "device/layouts.h"
#include "route/umd.h"
#include "serial/comlist.h"
#include "serial/searial.h"

namespace corvane::route {

void Register(http::Server& server, Module& module) {
  module.storage = store::NewStorageCore(module.labelsPath);
  module.presets = store::NewPresetStore(module.presetsPath);
  link::udpServer(server.IoContext(), module.sendQueue, module.hub);
  // The completion handler only logs an exception from the hub task; nothing restarts it.
  boost::asio::co_spawn(server.IoContext(), module.hub->Start(), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      zlog::Logger.Error(ex.what(), {zlog::Str("Call", "hub")});
    }
  });

  auto apiLink = std::make_shared<api::Link>(server.IoContext().get_executor(), module.hub, module.sendQueue);
  boost::asio::co_spawn(server.IoContext(), apiLink->Start(), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      zlog::Logger.Error(ex.what(), {zlog::Str("Call", "api link")});
    }
  });

  auto& routes = server.Routes();
  routes.Add("GET", "/labels", store::getLabelHandler(module.storage));
  routes.Add("POST", "/labels", store::updateLabelHandler(module.storage));
  routes.Add("GET", "/presets", store::getPresetsHandler(module.presets));
  routes.AddWithParam("PUT", "/presets/{name}", store::putPresetHandler(module.presets));
  routes.AddWithParam("DELETE", "/presets/{name}", store::deletePresetHandler(module.presets));
  routes.Add("GET", "/comlist", serial::GetComListHandler());
  routes.Add("GET", "/rs422", serial::searialHandler(module.originRule));
  routes.Add("GET", "/lan", link::lanHandler({module.hub, module.sendQueue, module.originRule}));
  // A v5 message holds many displays, each with its own text.
  constexpr std::size_t kUmdBodyLimit = 128 * 1024;
  // Both TSL UMD routes take bodies of up to 131072 bytes, a larger limit than the default used by
  // the other routes.
  routes.Add("POST", "/tslumd/v3", umdV3Handler(module.sendQueue), kUmdBodyLimit);
  routes.Add("POST", "/tslumd/v5", umdV5Handler(module.sendQueue), kUmdBodyLimit);
  const auto& layouts = module.layouts;
  // Empty layouts only produce a warning; the device routes below are still added and simply find
  // no screen.
  if (layouts.Codes().empty())
    zlog::Logger.Warn("no device layouts in the embedded web app: the control API reads no screen",
                      {zlog::Str("file", "device-layouts.json")});
  routes.AddBelow("GET", "/api/v1/devices/", api::GetScreenHandler(apiLink, layouts));
  routes.AddBelow("PATCH", "/api/v1/devices/", api::PatchScreenHandler(apiLink, layouts));
  routes.Add("GET", "/api/v1/devices", api::SearchHandler(apiLink, module.storage));
  routes.AddBelow("POST", "/api/v1/presets/", api::CheckPresetHandler(apiLink, layouts, module.presets));
  routes.Add("GET", "/api/v1/openapi.json", api::OpenApiHandler());
}

}  // namespace corvane::route
