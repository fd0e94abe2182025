#!/bin/sh
# Static files: requests a second of the server's embedded app beside nginx
# serving the same built files from disk, one worker each, 32 connections,
# both in one private network namespace (loopback only). nginx and wrk come
# from Debian's packages and are installed when missing.
#   bench/static/run.sh            build, then measure
#   RUNS=N SECONDS_EACH=S          repetitions (median printed) and length
set -e
cd "$(dirname "$0")/../.."
if ! command -v nginx >/dev/null || ! command -v wrk >/dev/null; then
  apt-get install -y --no-install-recommends nginx-light wrk >/dev/null
fi
script/build corvane >/dev/null
exec unshare --net -- sh -c 'ip link set lo up && exec bench/static/measure.sh'
