#!/bin/sh
# Builds and runs the benchmarks in a private network namespace (loopback
# only): the LAN figures start the real server, which must never see the
# machine's own network. Arguments go to corvane-bench (parser, lan, fanout,
# blocking [SERVER]).
set -e
cd "$(dirname "$0")/.."
cmake --build build -j2 --target corvane corvane-devsim corvane-bench corvane_slow_io
exec unshare --net -- sh -c 'ip link set lo up && exec build/corvane-bench "$@"' corvane-bench "$@"
