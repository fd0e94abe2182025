// The system's list of serial port names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::serial {

// The names of the system's serial ports, in the order the system reports
// them. An empty list when there is none (or the system keeps no list);
// nothing when the list cannot be read. Opens no port.
std::optional<std::vector<std::string>> ListSerialPorts();

}  // namespace corvane::serial
