// The TCP port of the previous run, kept in the data folder so that a start
// without -port serves the address that open tabs and bookmarks still name.
#pragma once

#include <optional>
#include <string>

namespace corvane::config {

// dataDir/storage/last-port: the port as decimal digits and a line end.
std::string LastPortPath(const std::string& dataDir);

// The port kept in dataDir; none when the file is missing or holds anything
// but a port from 1 to 65535.
std::optional<int> ReadLastPort(const std::string& dataDir);

// Keeps port for the next start; a failure only costs the next start its
// address, so it is not reported.
void KeepLastPort(const std::string& dataDir, int port);

}  // namespace corvane::config
