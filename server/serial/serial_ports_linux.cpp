// Port listing through libserialport. Only for listing: it cannot open a
// pseudo-terminal and takes no exclusive lock, so the links open ports
// themselves (serial_port.cpp).
#if defined(__linux__)

#include "serial/serial_ports.h"

#include <libserialport.h>

namespace corvane::serial {

std::optional<std::vector<std::string>> ListSerialPorts() {
  struct sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return std::nullopt;
  std::vector<std::string> names;
  for (struct sp_port** p = ports; *p != nullptr; ++p) {
    if (const char* name = sp_get_port_name(*p)) names.emplace_back(name);
  }
  sp_free_port_list(ports);
  return names;
}

}  // namespace corvane::serial

#endif
