#!/bin/sh
# Page-load figures of the web app against the real server, in a private
# network namespace (loopback only). RUNS=N sets the number of page loads.
set -e
cd "$(dirname "$0")/../.."
script/build
exec unshare --net -- sh -c 'ip link set lo up && exec node bench/webapp/load.mjs'
