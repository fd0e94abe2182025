#if !defined(_WIN32)

#include "config/console_wait.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::config {

// A terminal outlives the programs started in it: nothing to wait for.
void EndAfterStartupError(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace corvane::config

#endif
