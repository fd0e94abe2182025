// Small file-system questions shared by several packages.
#pragma once

#include <string>

namespace corvane::lib {

// Whether something exists at path. False only when the system answers that
// nothing is there (ENOENT, ENOTDIR); any other answer, access denied
// included, counts as existing so that callers never overwrite what they
// could not look at.
bool Exists(const std::string& path);

}  // namespace corvane::lib
