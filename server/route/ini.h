// Route registration: the module-wide state of the route package and the
// application routes.
#pragma once

#include "http/server.h"
#include "route/storage.h"

#include <memory>
#include <string>

namespace corvane::route {

// What the route package sets up before the entry runs.
struct Module {
  std::string labelsPath;  // storage/labels.json under the data folder
  std::shared_ptr<StorageST> storage;
};

// Called once by the start sequence, before the server listens: loads the
// label store and adds the application routes.
void Register(http::Server& server, Module& module);

}  // namespace corvane::route
