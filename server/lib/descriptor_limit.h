// How many files and sockets the process may hold at once.
#pragma once

#include <string>

namespace corvane::lib {

// Raises the soft limit on open descriptors to the hard one, so that pages,
// links and files find descriptors long after the common default of 1,024
// would have run out. Returns the error text when the limit could not be
// read or raised (the server then runs with what it has). Windows has no
// such limit: nothing to do.
std::string RaiseDescriptorLimit();

}  // namespace corvane::lib
