#include "route/ini.h"

namespace corvane::route {

void Register(http::Server& server, Module& module) {
  module.storage = NewStorageCore(module.labelsPath);

  auto& routes = server.Routes();
  routes.Add("GET", "/labels", getLabelHandler(module.storage));
  routes.Add("POST", "/labels", updateLabelHandler(module.storage));
}

}  // namespace corvane::route
