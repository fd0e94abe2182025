#!/bin/bash
# Runs every curl command of docs/api.md word for word, in the order the
# document gives them, against build/corvane on the document's port (8080)
# and simulated monitors on the document's addresses, and checks each
# command's HTTP status and the shape of its answer.
#
#   doc_curl_test.sh BUILD_DIR DOC
#
# The run takes a network namespace of its own (the document's port and
# addresses exist nowhere else): a bridge holding 10.0.0.1/24 for the server,
# and a namespace per monitor linked to it, so that a broadcast search
# reaches them. Every block of the document that holds a curl command (shell
# blocks, not the JSON answers) runs as one shell script, with `curl` on the
# PATH standing for a small recorder around the real curl: it passes the
# command line through unchanged and keeps each call's status and body.
set -uo pipefail
build=$(cd "$1" && pwd)
doc=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

if [ "${CORVANE_DOC_TEST_INSIDE:-}" != 1 ]; then
  exec env CORVANE_DOC_TEST_INSIDE=1 timeout 300 unshare --net -- "$0" "$@"
fi

# What each curl call of the document must answer, in order: the method and
# the URL (a grep -E pattern over "METHOD URL"), the HTTP status, and a jq
# test on the body. A new curl command in the document needs its line here.
expectations=$(cat <<'LIST'
GET http://127.0.0.1:8080/api/v1/openapi.json$|200|.openapi == "3.0.3" and (.paths | has("/api/v1/devices")) and (.paths | has("/api/v1/presets/{name}/check")) and (.paths | has("/api/v1/devices/{identity}/screens/{screen}"))
GET http://127.0.0.1:8080/api/v1/devices$|200|.message == "OK" and .data == [{"identity":"10.0.0.3","address":"10.0.0.3","deviceId":3,"deviceCode":2,"screens":2,"screenNumbers":[1,2],"label":"Camera 1"},{"identity":"10.0.0.4","address":"10.0.0.4","deviceId":4,"deviceCode":139,"screens":1,"screenNumbers":[1],"label":""}]
POST http://127.0.0.1:8080/labels\?key=10.0.0.3&value=Camera%201$|200|.message == "OK"
GET http://127.0.0.1:8080/api/v1/devices\?address=10.0.0.3$|200|.data == [{"identity":"10.0.0.3","address":"10.0.0.3","deviceId":3,"deviceCode":2,"screens":2,"screenNumbers":[1,2],"label":"Camera 1"}]
GET http://127.0.0.1:8080/api/v1/devices\?address=10.0.0.255$|200|(.data | map(.identity)) == ["10.0.0.3","10.0.0.4"]
GET http://127.0.0.1:8080/api/v1/devices\?address=studio-3$|400|(.message | contains("dotted IPv4 address")) and (.message | contains("\"studio-3\"")) and (has("data") | not)
GET http://127.0.0.1:8080/api/v1/devices/10.0.0.3/screens/1$|200|.data.identity == "10.0.0.3" and .data.screen == 1 and .data.deviceId == 3 and .data.deviceCode == 2 and (.data.readAt | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}Z$")) and .data.fields.FalseColor == 0 and .data.fields.Brightness == 50
PATCH http://127.0.0.1:8080/api/v1/devices/10.0.0.3/screens/1$|200|.data.fields.FalseColor == 1 and .data.fields.Brightness == 60 and (.data.written | length) == 2
GET http://127.0.0.1:8080/api/v1/devices/10.0.0.3/screens/1$|200|.data.fields.FalseColor == 1 and .data.fields.Brightness == 60
PATCH http://127.0.0.1:8080/api/v1/devices/10.0.0.3/screens/1$|200|.data.fields.FalseColor == 1 and .data.written == []
PATCH http://127.0.0.1:8080/api/v1/devices/10.0.0.3/screens/1$|200|.data.fields.FalseColor == 0 and (.data.written | length) == 1
GET http://127.0.0.1:8080/api/v1/devices/10.0.0.3/screens/1$|200|.data.fields.FalseColor == 0
PATCH http://127.0.0.1:8080/api/v1/devices/10.0.0.3/screens/1$|200|.data.fields.FalseColor == 1
PUT http://127.0.0.1:8080/presets/House%20look$|200|.data.name == "House look" and .data.deviceCode == 2
POST http://127.0.0.1:8080/api/v1/presets/House%20look/check$|200|.data.preset == "House look" and .data.deviceCode == 2 and .data.compared == ["Brightness","Contrast","FalseColor"] and .data.notCompared == ["Tally"] and (.data.targets | map([.identity, .screen, .outcome])) == [["10.0.0.3",1,"differs"],["10.0.0.3",2,"matches"],["10.0.0.4",1,"otherCode"],["10.0.0.9",1,"noAnswer"]] and .data.targets[0].differences == [{"field":"Brightness","preset":50,"monitor":60},{"field":"FalseColor","preset":0,"monitor":1}] and .data.targets[1].differences == [] and .data.targets[2].deviceCode == 139
LIST
)

work=$(mktemp -d)
tag=cvd$$
pids=()
namespaces=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

ip link set lo up || fail "no private network namespace (needs root)"
ip link add "${tag}b" type bridge && ip addr add 10.0.0.1/24 dev "${tag}b" && ip link set "${tag}b" up ||
  fail "cannot make the bridge"
# The document's monitors: address, device code, id, screens.
i=0
for monitor in "10.0.0.3 2 3 1,2" "10.0.0.4 139 4 1"; do
  set -- $monitor
  ns=${tag}d$i
  ip netns add "$ns" || fail "ip netns add $ns"
  namespaces+=("$ns")
  ip link add "${tag}v$i" type veth peer name eth0 netns "$ns" &&
    ip link set "${tag}v$i" master "${tag}b" up &&
    ip -n "$ns" addr add "$1/24" dev eth0 && ip -n "$ns" link set eth0 up && ip -n "$ns" link set lo up &&
    ip -n "$ns" route add default dev eth0 || fail "cannot link $ns"
  # Bound to the wildcard address, as a monitor hears a broadcast.
  timeout 240 ip netns exec "$ns" "$build/corvane-devsim" --bind 0.0.0.0 --code "$2" --id "$3" --screens "$4" --verbose \
    >"$work/sim$i.out" 2>&1 &
  pids+=($!)
  i=$((i + 1))
done

# The web app gave 10.0.0.3 its label before the document begins.
mkdir -p "$work/home/Corvane.DATA/storage"
printf '{"labels":{"10.0.0.3":"Camera 1"}}' >"$work/home/Corvane.DATA/storage/labels.json"
HOME=$work/home timeout 240 "$build/corvane" -port 8080 >"$work/server.out" 2>&1 &
pids+=($!)
real_curl=$(command -v curl) || fail "no curl"
for _ in $(seq 100); do "$real_curl" -s -o /dev/null http://127.0.0.1:8080/version && break; sleep 0.1; done
for n in 0 1; do
  for _ in $(seq 50); do grep -q '"event":"ready"' "$work/sim$n.out" && break; sleep 0.1; done
  grep -q '"event":"ready"' "$work/sim$n.out" || fail "simulator $n did not start: $(cat "$work/sim$n.out")"
done

# The recorder that stands for curl.
mkdir -p "$work/bin" "$work/calls"
echo 0 >"$work/calls/count"
cat >"$work/bin/curl" <<SHIM
#!/bin/bash
set -o pipefail
n=\$((\$(cat "$work/calls/count") + 1))
echo \$n >"$work/calls/count"
method=GET
url=
prev=
for a in "\$@"; do
  case \$prev in -X) method=\$a ;; -d) [ "\$method" = GET ] && method=POST ;; esac
  case \$a in http://*) url=\$a ;; esac
  prev=\$a
done
echo "\$method \$url" >"$work/calls/\$n.call"
"$real_curl" -D "$work/calls/\$n.head" "\$@" | tee "$work/calls/\$n.body"
SHIM
chmod +x "$work/bin/curl"

# Every shell block of the document that runs curl, in order.
awk -v dir="$work" '
  /^```/ {
    if (inside) { inside = 0; if (block ~ /curl /) { n++; printf "%s", block > (dir "/block" n ".sh") } next }
    inside = 1; block = ""; lang = substr($0, 4); keep = (lang == "" || lang == "sh"); next
  }
  inside && keep { block = block $0 "\n" }
' "$doc"
blocks=$(ls "$work"/block*.sh 2>/dev/null | wc -l)
[ "$blocks" -gt 0 ] || fail "no curl command in $doc"
for n in $(seq "$blocks"); do
  PATH="$work/bin:$PATH" timeout 30 sh "$work/block$n.sh" >"$work/block$n.out" 2>&1 ||
    fail "block $n of the document failed: $(cat "$work/block$n.sh") -> $(cat "$work/block$n.out")"
done

calls=$(cat "$work/calls/count")
wanted=$(printf '%s\n' "$expectations" | grep -c .)
status=0
for n in $(seq "$calls"); do
  line=$(printf '%s\n' "$expectations" | sed -n "${n}p")
  pattern=${line%%|*}
  rest=${line#*|}
  code=${rest%%|*}
  test=${rest#*|}
  call=$(cat "$work/calls/$n.call")
  got=$(head -1 "$work/calls/$n.head" | awk '{print $2}')
  if [ -z "$line" ]; then
    echo "FAIL call $n ($call): the document has more curl calls than this test knows" >&2
    status=1
  elif ! printf '%s\n' "$call" | grep -Eq "^$pattern"; then
    echo "FAIL call $n: \"$call\" where the test expects \"$pattern\"" >&2
    status=1
  elif [ "$got" != "$code" ]; then
    echo "FAIL call $n ($call): status $got, not $code: $(cat "$work/calls/$n.body")" >&2
    status=1
  elif [ "$(jq -e "$test" "$work/calls/$n.body" 2>&1)" != true ]; then
    echo "FAIL call $n ($call): the answer fails $test: $(cat "$work/calls/$n.body")" >&2
    status=1
  else
    echo "ok   call $n: $call -> $got"
  fi
done
[ "$calls" -eq "$wanted" ] || { echo "FAIL: the document makes $calls curl calls, the test expects $wanted" >&2; status=1; }
[ $status -eq 0 ] && echo "all $calls curl calls of $(basename "$doc") answered as expected"
exit $status
