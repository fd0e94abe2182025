#include "lib/blocking.h"

namespace corvane::lib {

// Four threads: a drain per open serial link and the label saves (one at a
// time) can all wait at once without queuing behind each other. The threads
// sleep in the kernel while they wait, so more of them cost no CPU.
boost::asio::thread_pool& BlockingCalls() {
  static boost::asio::thread_pool pool(kBlockingCallThreads);
  return pool;
}

}  // namespace corvane::lib
