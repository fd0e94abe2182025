#!/bin/sh
# The measuring half of bench/static/run.sh; runs inside the namespace.
set -e
runs=${RUNS:-3}
seconds=${SECONDS_EACH:-4}
dist=$(pwd)/webapp/dist
work=$(mktemp -d /tmp/corvane-static-bench.XXXXXX)
server=""
nginx_pid=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/home" "$work/nginx"
HOME="$work/home" BROWSER=true DISPLAY= build/corvane -port 18080 >"$work/corvane.log" 2>&1 &
server=$!
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  gzip_static on;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:18081;
    root $dist;
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for i in $(seq 100); do
  curl -s -o /dev/null http://127.0.0.1:18080/index.html && curl -s -o /dev/null http://127.0.0.1:18081/index.html && break
  sleep 0.1
done

largest=$(cd "$dist" && find assets -type f ! -name '*.gz' ! -name '*.br' -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2)
# Both must send the very bytes of the built file.
for port in 18080 18081; do
  if ! curl -s "http://127.0.0.1:$port/$largest" | cmp -s - "$dist/$largest"; then
    echo "static bench: port $port does not serve $largest as built" >&2
    exit 1
  fi
done

# Median requests a second of `runs` wrk runs: port, path, extra header.
rate() {
  for r in $(seq "$runs"); do
    if [ -n "$3" ]; then
      wrk -t1 -c32 -d"${seconds}s" -H "$3" "http://127.0.0.1:$1$2"
    else
      wrk -t1 -c32 -d"${seconds}s" "http://127.0.0.1:$1$2"
    fi | awk '/^Requests\/sec:/ { print $2 }'
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

row() {
  c=$(rate 18080 "$2" "$3")
  n=$(rate 18081 "$2" "$3")
  awk -v label="$1" -v c="$c" -v n="$n" 'BEGIN { printf "  %-44s %10.0f %10.0f %7.2fx\n", label, c, n, c / n }'
}

kb=$(($(stat -c %s "$dist/$largest") / 1024))
echo "static files: wrk -t1 -c32, ${seconds} s per run, median of $runs runs; nginx: 1 worker, sendfile, gzip_static"
printf '  %-44s %10s %10s %8s\n' "file" "corvane" "nginx" "ratio"
row "largest asset $(basename "$largest") ($kb kB)" "/$largest" ""
row "  same, Accept-Encoding: gzip" "/$largest" "Accept-Encoding: gzip"
row "/index.html" "/index.html" ""
row "  same, Accept-Encoding: gzip" "/index.html" "Accept-Encoding: gzip"
