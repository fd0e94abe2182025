#!/bin/sh
# Page-load figures of the web app against the real server, in a private
# network namespace (loopback only). RUNS=N sets the number of page loads;
# CORVANE_BASE_BUILD=DIR measures that build (another checkout's build/) beside it.
set -e
cd "$(dirname "$0")/../.."
script/build
exec unshare --net -- sh -c 'ip link set lo up && exec node bench/webapp/load.mjs'
