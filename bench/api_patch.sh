#!/bin/sh
# The round trip of a PATCH through the control API (read, write, read back)
# against a simulated code 2 monitor, in a private network namespace (the
# server is build/corvane, or CORVANE_BIN). Prints
# the median and the spread of N requests (default 50).
set -e
cd "$(dirname "$0")/.."
n=${1:-50}
exec unshare --net -- sh -c '
set -e
ip link set lo up
home=$(mktemp -d)
build/corvane-devsim --bind 127.0.0.2 --code 2 --id 3 >/dev/null &
sim=$!
HOME=$home ${CORVANE_BIN:-build/corvane} -port 18931 >/dev/null 2>&1 &
srv=$!
trap "kill $sim $srv 2>/dev/null; rm -rf $home" EXIT
for i in $(seq 50); do curl -s -o /dev/null http://127.0.0.1:18931/ && break; sleep 0.1; done
url=http://127.0.0.1:18931/api/v1/devices/127.0.0.2/screens/1
for i in $(seq "$1"); do
  curl -s -o /dev/null -w "%{http_code} %{time_total}\n" -X PATCH -H "Content-Type: application/json" \
    -d "{\"Brightness\": $((i % 100))}" "$url"
done | awk "\$1 != 200 { bad++ } { print \$2 } END { if (bad) print bad \" requests failed\" > \"/dev/stderr\" }" | sort -n | awk "{ t[NR] = \$1 } END { printf \"PATCH round trip over %d requests: median %.1f ms, min %.1f ms, max %.1f ms\n\", NR, t[int((NR + 1) / 2)] * 1000, t[1] * 1000, t[NR] * 1000 }"
' api-patch "$n"
