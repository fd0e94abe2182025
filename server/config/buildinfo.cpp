// The only file compiled once per binary: the build settings come from the
// build as macros, so a variant with another mode recompiles just this file.
#include "config/buildinfo.h"

namespace corvane::config {

const char* const Mode = CORVANE_MODE;
const char* const Version = CORVANE_VERSION;
const char* const GitCommit = CORVANE_GIT_COMMIT;
const char* const BuildTime = CORVANE_BUILD_TIME;

}  // namespace corvane::config
