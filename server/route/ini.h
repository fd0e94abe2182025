// Route registration: the module-wide state of the route package and the
// application routes.
#pragma once

#include "device/layouts.h"
#include "http/server.h"
#include "http/websocket.h"
#include "lib/wsmanage.h"
#include "link/lan.h"
#include "store/presets.h"
#include "store/storage.h"

#include <memory>
#include <string>

namespace corvane::route {

// What the route package sets up before the entry runs.
struct Module {
  std::string labelsPath;  // storage/labels.json under the data folder
  std::shared_ptr<store::StorageST> storage;
  std::string presetsPath;  // storage/presets.json under the data folder
  std::shared_ptr<store::PresetStore> presets;
  // The LAN link's hub and send queue, made on the server's io_context
  // before Register (std::make_shared<lib::WSManager>, link::NewSendQueue).
  std::shared_ptr<lib::WSManager> hub;
  std::shared_ptr<link::SendQueue> sendQueue;
  http::OriginRule originRule;  // which WebSocket origins are accepted (run mode)
  // The device layouts of the embedded web app, read by the control API.
  device::Layouts layouts;
};

// Called once by the start sequence, before the server listens: loads the
// label and preset stores, binds the LAN link's UDP socket and starts its tasks (or ends
// the process when the port is taken), starts the hub task and adds the
// application routes.
void Register(http::Server& server, Module& module);

}  // namespace corvane::route
