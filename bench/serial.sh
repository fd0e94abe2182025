#!/bin/sh
# Builds and runs the serial relay benchmark in a private network namespace
# (it starts the real server). Argument: the number of frames (default 2000).
set -e
cd "$(dirname "$0")/.."
cmake --build build -j2 --target corvane corvane-serial-bench
exec unshare --net -- sh -c 'ip link set lo up && exec build/corvane-serial-bench "$@"' corvane-serial-bench "$@"
