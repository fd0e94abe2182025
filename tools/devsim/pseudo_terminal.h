// A pseudo-terminal pair of our own, for a serial line without hardware.
#pragma once

#include <string>

namespace corvane::devsim {

struct PtyPair {
  int master = -1;  // the device's end
  int slave = -1;   // kept open so the master never sees the line hang up
  std::string slavePath;
};

// Opens a pair with the slave in raw mode. Throws std::system_error.
PtyPair OpenPty();

// Points the symlink `link` at `target`, replacing an older symlink there
// (never a regular file). Throws std::system_error.
void MakeLink(const std::string& link, const std::string& target);

// Removes `link` if it is still a symlink to `target`.
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace corvane::devsim
