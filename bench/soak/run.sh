#!/bin/sh
# Builds the server, the simulator and corvane-soak, and runs the soak inside
# a private network namespace (loopback only): it starts the real server,
# which must never see the machine's own network. Arguments go to
# corvane-soak, e.g. --minutes 10.
set -e
cd "$(dirname "$0")/../.."
cmake --build build -j2 --target corvane corvane-devsim
cmake -S bench/soak -B build-soak >/dev/null
cmake --build build-soak -j2
exec unshare --net -- sh -c 'ip link set lo up && exec build-soak/corvane-soak "$@"' corvane-soak "$@"
