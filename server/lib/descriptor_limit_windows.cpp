/*
 * On Windows it returns an empty string at once, since nothing is raised.
 */
#if defined(_WIN32)

#include "lib/descriptor_limit.h"

namespace corvane::lib {

std::string RaiseDescriptorLimit() { return {}; }

}  // namespace corvane::lib

#endif
