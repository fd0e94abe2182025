// The four build settings, fixed when the binary is built.
#pragma once

namespace corvane::config {

extern const char* const Mode;       // "dev" selects development behaviour; anything else is "product"
extern const char* const Version;    // printed by -v and served by GET /version
extern const char* const GitCommit;  // the source revision, 40 hex digits
extern const char* const BuildTime;  // "2025-08-22 08:52:33"

}  // namespace corvane::config
