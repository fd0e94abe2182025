/*
 * Raises the soft descriptor limit to the hard one. Failure comes back as the strerror text,
 * success as an empty string.
 */
#if !defined(_WIN32)

#include "lib/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace corvane::lib {

std::string RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::strerror(errno);
  // Already at the hard limit, it returns without calling setrlimit.
  if (limit.rlim_cur == limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::strerror(errno);
  return {};
}

}  // namespace corvane::lib

#endif
