#!/bin/sh
# The time from an operator's change to its write, in a private network
# namespace (loopback only). SERVERS and RUNS as write_latency.mjs describes.
set -e
cd "$(dirname "$0")/../.."
exec unshare --net -- sh -c 'ip link set lo up && exec node bench/webapp/write_latency.mjs'
