// Systems we do not list ports on yet (neither Linux nor Windows): they
// answer as a system without ports.
#if !defined(__linux__) && !defined(_WIN32)

#include "serial/serial_ports.h"

namespace corvane::serial {

std::optional<std::vector<std::string>> ListSerialPorts() { return std::vector<std::string>{}; }

}  // namespace corvane::serial

#endif
