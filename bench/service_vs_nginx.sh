#!/usr/bin/env bash
# The data service against nginx, in one run: both serve the same published folder (the
# build's bundles and manifests) over HTTPS on loopback, with the same certificate, nginx
# from the production config (service/nginx.conf, host lines rewritten to a private temp
# folder and an ephemeral port). wrk holds 200 keep-alive connections against each in turn,
# asking in rotation for the version answer, every manifest and every bundle, and the script
# prints both p99 latencies and their ratio. wrk leaves requests still unanswered at the end
# out of its figures, so the run is long enough (30 s) for a server that keeps a connection
# waiting for seconds to show it in its p99 rather than hide it.
#   bench/service_vs_nginx.sh [BUILD_DIR]          (default build/release; ./run.sh bench runs it)
#   CONNECTIONS=200 DURATION=30s WRK_THREADS=4 SERVICE_BIN=... bench/service_vs_nginx.sh
#   THROUGHPUT_CONNECTIONS="20 200 2000" [THROUGHPUT_ONLY=1]   small-file requests/s first
#   SLOW_READERS=60                        that many 320 kB/s downloads beside each run
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
service_bin=${SERVICE_BIN:-$build/apps/shadeview-service/shadeview-service}
root=$(cd "$build/service" && pwd)
connections=${CONNECTIONS:-200}
duration=${DURATION:-30s}
wrk_threads=${WRK_THREADS:-4}
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool (./run.sh installs it)" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$service_bin" ] || { echo "no $service_bin: build first" >&2; exit 1; }
[ -d "$root/v7/data" ] || { echo "no published bundles in $root/v7/data: build first" >&2; exit 1; }

work=$(mktemp -d)
service_pid=
nginx_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_ready() {  # url
  for _ in $(seq 100); do
    curl -skf -o /dev/null --noproxy '*' "$1" && return 0
    sleep 0.1
  done
  echo "no answer from $1" >&2
  return 1
}

# The data service, as shadeview-service runs by default (its workers chosen from the machine).
"$service_bin" --root "$root" --port 0 --tls-dir "$work/tls" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do grep -q '^base URL:' "$work/service.out" && break; sleep 0.1; done
service_url=$(sed -n 's/^base URL: //p' "$work/service.out")
[ -n "$service_url" ] || { cat "$work/service.err" >&2; exit 1; }
wait_ready "${service_url}v7/"

# nginx from the production config, with the service's certificate. Access logging is off,
# as the service logs no requests by default.
nginx_port=$(free_port)
mkdir -p "$work/nginx"
awk -v work="$work/nginx" -v port="$nginx_port" -v root="$root" -v tls="$work/tls" -v root_user="$([ "$(id -u)" = 0 ] && echo 1)" '
  { sub(/#.*/, "") }
  /^[ \t]*$/ { next }
  $1 == "user" { if (root_user) print "user root;"; next }
  $1 == "pid" { print "pid " work "/nginx.pid;"; next }
  $1 == "error_log" { print "error_log " work "/error.log warn;"; next }
  $1 == "access_log" { print "access_log off;"; next }
  $1 == "listen" { if (!listened++) { $1 = ""; $2 = "listen 127.0.0.1:" port; print } ; next }
  $1 == "ssl_certificate" { print "ssl_certificate " tls "/server.pem;"; next }
  $1 == "ssl_certificate_key" { print "ssl_certificate_key " tls "/server.key;"; next }
  $1 == "root" { print "root " root ";"; next }
  $1 == "http" { print; split("client_body proxy fastcgi uwsgi scgi", a, " ");
                 for (i = 1; i <= 5; i++) print a[i] "_temp_path " work "/" a[i] "_temp;"; next }
  { print }' service/nginx.conf >"$work/nginx.conf"
[ -f "$work/tls/server.pem" ] && [ -f "$work/tls/server.key" ] || { echo "the service wrote no server.pem/server.key in $work/tls" >&2; exit 1; }
"$nginx_bin" -c "$work/nginx.conf" -p "$work/nginx" -g 'daemon off; master_process on;' 2>"$work/nginx.err" &
nginx_pid=$!
nginx_url="https://127.0.0.1:$nginx_port/"
wait_ready "${nginx_url}v7/" || { cat "$work/nginx.err" "$work/nginx/error.log" >&2 2>/dev/null; exit 1; }

# The same requests for both: the version answer, then every manifest and bundle.
{
  echo 'paths = { "/v7/"'
  (cd "$root" && find v7/data -path '*/Android/*' -type f ! -name '.*' | sort) | sed 's|.*|  , "/&"|'
  cat <<'LUA'
}
local i = 0
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("P99_US %d\nP50_US %d\nREQUESTS %d\nERRORS %d\n", latency:percentile(99),
    latency:percentile(50), summary.requests, e.connect + e.read + e.write + e.status + e.timeout))
end
LUA
} >"$work/paths.lua"

# wrk times a request from its write, and over TLS the first write waits for the handshake:
# a server that leaves a new connection waiting for a free thread looks fast in wrk's own
# figures. So beside the load, new clients come one after another (curl, a fresh connection
# each, the time from connect to the last byte of the version answer), and their p99 is the
# second figure, the one a salesperson's app sees when the service is busy.
probe() {  # url seconds out
  local until=$(( $(date +%s) + $2 ))
  sleep 2
  while [ "$(date +%s)" -lt "$until" ]; do
    curl -sk -o /dev/null --noproxy '*' --max-time 60 -w '%{time_total}\n' "$1v7/" >>"$3" || echo 60 >>"$3"
    sleep 0.1
  done
}
run() {  # name url
  echo "== $1: wrk -t$wrk_threads -c$connections -d$duration --latency ($(grep -c '"/' "$work/paths.lua") files in rotation)"
  : >"$work/$1.probe"
  probe "$2" "$(( ${duration%s} - 2 ))" "$work/$1.probe" &
  local probe_pid=$!
  wrk -t"$wrk_threads" -c"$connections" -d"$duration" --timeout 30s --latency -s "$work/paths.lua" "$2" | tee "$work/$1.wrk"
  wait "$probe_pid"
}
# Small-file throughput: the version answer alone, at each of THROUGHPUT_CONNECTIONS in turn
# (requests per second, both servers, their ratio; goal: at least 0.8 of nginx).
if [ -n "${THROUGHPUT_CONNECTIONS:-}" ]; then
  cat >"$work/small.lua" <<'LUA'
done = function(summary, latency, requests)
  io.write(string.format("RPS %.0f\nERRORS %d\n", summary.requests / (summary.duration / 1e6),
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status + summary.errors.timeout))
end
LUA
  ulimit -n 65536 2>/dev/null || true
  for c in $THROUGHPUT_CONNECTIONS; do
    t=$(( c < wrk_threads ? c : wrk_threads ))
    for name in shadeview-service nginx; do
      url=$([ "$name" = nginx ] && echo "$nginx_url" || echo "$service_url")
      wrk -t"$t" -c"$c" -d"${THROUGHPUT_DURATION:-10s}" --timeout 30s -s "$work/small.lua" "${url}v7/" >"$work/tp-$name-$c.wrk"
    done
    awk -v c="$c" -v s="$(sed -n 's/^RPS //p' "$work/tp-shadeview-service-$c.wrk")" \
        -v n="$(sed -n 's/^RPS //p' "$work/tp-nginx-$c.wrk")" \
        -v se="$(sed -n 's/^ERRORS //p' "$work/tp-shadeview-service-$c.wrk")" \
        -v ne="$(sed -n 's/^ERRORS //p' "$work/tp-nginx-$c.wrk")" 'BEGIN {
      printf "small file, %5d connections: service %8.0f req/s (%s errors), nginx %8.0f req/s (%s errors), ratio %.2f (goal: at least 0.80)\n",
             c, s, se, n, ne, s / n }'
  done
  [ -n "${THROUGHPUT_ONLY:-}" ] && exit 0
fi

# Slow readers beside the load (SLOW_READERS=N): each downloads the largest bundle at about
# 320 kB/s for the whole run, as phones on a poor link do.
slow_readers() {  # url
  [ -n "${SLOW_READERS:-}" ] || return 0
  local big
  big=$(cd "$root" && find v7/data -path '*/Android/*' -type f ! -name '.*' -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2)
  for _ in $(seq "$SLOW_READERS"); do
    curl -sk -o /dev/null --noproxy '*' --limit-rate 320k --max-time "${duration%s}" "$1$big" &
    slow_pids+=($!)
  done
}
stop_slow_readers() { for p in "${slow_pids[@]:-}"; do [ -n "$p" ] && { kill "$p" 2>/dev/null || true; }; done; wait "${slow_pids[@]:-}" 2>/dev/null || true; slow_pids=(); }
slow_pids=()
slow_readers "$service_url"
run shadeview-service "$service_url"
stop_slow_readers
slow_readers "$nginx_url"
run nginx "$nginx_url"
stop_slow_readers

value() { sed -n "s/^$2 //p" "$work/$1.wrk"; }
# p99 (nearest rank) of the new clients' times, in ms, and how many there were.
probe_p99() { sort -g "$work/$1.probe" | awk '{ t[NR] = $1 } END { if (!NR) { print "0 0 0"; exit }
  r = int(NR * 0.99 + 0.999); if (r > NR) r = NR; printf "%.2f %.2f %d\n", t[r] * 1000, t[NR] * 1000, NR }'; }
echo
echo "cores: $(nproc)   connections: $connections   duration: $duration per server"
for name in shadeview-service nginx; do
  read -r pp pmax pn <<<"$(probe_p99 $name)"
  awk -v n="$name" -v p99="$(value $name P99_US)" -v p50="$(value $name P50_US)" -v r="$(value $name REQUESTS)" \
    -v e="$(value $name ERRORS)" -v pp="$pp" -v pmax="$pmax" -v pn="$pn" 'BEGIN {
      printf "%-18s keep-alive p99 %9.2f ms (p50 %7.2f ms, %s requests, %s errors)   new client p99 %9.2f ms (max %.2f ms, %d clients)\n",
             n, p99 / 1000, p50 / 1000, r, e, pp, pmax, pn }'
done
awk -v s="$(value shadeview-service P99_US)" -v n="$(value nginx P99_US)" -v sp="$(probe_p99 shadeview-service | cut -d' ' -f1)" \
  -v np="$(probe_p99 nginx | cut -d' ' -f1)" 'BEGIN {
    printf "p99 ratio service/nginx: keep-alive requests %.2f, new clients %.2f (goal: at most 1.50)\n", s / n, sp / np }'
