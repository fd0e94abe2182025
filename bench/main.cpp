// corvane-bench [parser|lan|fanout|blocking [SERVER]|all]
#include "bench.h"

#include "support/process.h"

#include <cstring>

// The first argument picks the bench and defaults to "all"; a second one names the server binary,
// but only for "blocking".
int main(int argc, char** argv) {
  using namespace corvane;
  std::string what = argc > 1 ? argv[1] : "all";
  bool network = what == "lan" || what == "fanout" || what == "blocking" || what == "all";
  // Every bench except the parser starts the server, so they refuse with status 2 before anything
  // runs outside an isolated network.
  if (network && !testsupport::IsolatedNetwork()) {
    std::fprintf(stderr, "corvane-bench: the LAN figures start the server; run inside a private network namespace "
                         "(bench/run.sh)\n");
    return 2;
  }
  int status = 0;
  // Results are ORed, so one failing bench makes the whole run exit 1.
  if (what == "parser" || what == "all") status |= bench::ParserBench();
  if (what == "lan" || what == "all") status |= bench::LanBench();
  if (what == "fanout" || what == "all") status |= bench::FanoutBench();
  if (what == "blocking" || what == "all")
    status |= bench::BlockingBench(argc > 2 && what == "blocking" ? argv[2] : testsupport::BinaryPath("corvane"));
  // For an unknown word no branch above ran, so only the usage line is printed.
  if (!network && what != "parser") {
    std::fprintf(stderr, "usage: corvane-bench [parser|lan|fanout|blocking [SERVER]|all]\n");
    return 2;
  }
  return status;
}
