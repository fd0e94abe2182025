// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer keeps the input that did it), and a logger that writes nothing.
#pragma once

#include "zlog/zlog.h"

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                               \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

namespace corvane::fuzz {

// ERROR lines are still formatted (their fields come from the input); the
// DEBUG lines of every byte would make the parser targets crawl.
inline void QuietLogger() {
  static const bool done = [] {
    zlog::Logger.Configure({.threshold = zlog::Level::Error, .sink = [](std::string_view) { return true; }});
    return true;
  }();
  (void)done;
}

}  // namespace corvane::fuzz
