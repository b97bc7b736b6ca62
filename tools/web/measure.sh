#!/usr/bin/env bash
# The web build beside the desktop build, one run each: what a first visit downloads (gzip,
# as nginx sends it), and the time to the start screen and through it on a cold and on a
# warm cache (headless Chromium with SwiftShader; the desktop's `shadeview start` with a
# fresh and then the same data folder), the largest product's frame on both, and the tab's
# memory over the whole catalogue. Prints a Markdown table.
#
#   tools/web/measure.sh DESKTOP_BUILD SITE_DIR
set -euo pipefail
desktop=$(realpath "$1") site=$(realpath "$2")
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT

gz() { gzip -9 -c "$@" | wc -c; }
kb() { echo "$(( ($1 + 512) / 1024 )) KB"; }
js=$(ls "$site"/shadeview.*.js | grep -v worker) wasm=$(ls "$site"/shadeview.*.wasm) data=$(ls "$site"/shadeview.*.data)
sjs=$(ls "$site"/shadeview-single.*.js) swasm=$(ls "$site"/shadeview-single.*.wasm)
single_gz=$(( $(gz "$sjs") + $(gz "$swasm") + $(gz "$data") + $(gz "$site/index.html") ))
worker=$(ls "$site"/shadeview.worker.*.js)
web_raw=$(cat "$js" "$wasm" "$data" "$worker" "$site/index.html" | wc -c)
web_gz=$(( $(gz "$js") + $(gz "$wasm") + $(gz "$data") + $(gz "$worker") + $(gz "$site/index.html") ))
# The desktop's equivalent: the program and the packaged files it reads (fonts aside).
desk_raw=$(( $(wc -c <"$desktop/apps/shadeview/shadeview") + $(tar -C "$here" -cf - content | wc -c) ))
desk_gz=$(( $(gz "$desktop/apps/shadeview/shadeview") + $(tar -C "$here" -czf - content | wc -c) ))
models=$(find "$desktop/service/v7/data" -type f ! -name Android -printf '%s\n' | awk '{s+=$1} END {print s}')

"$desktop/apps/shadeview-service/shadeview-service" --root "$desktop/service" --site "$site" --tls-dir "$work/tls" >"$work/svc" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q '^base URL: ' "$work/svc" && break; sleep 0.1; done
base=$(sed -n 's/^base URL: //p' "$work/svc")
page() { node "$here/tools/browser/run-page.js" --url "$base" --script none --profile "$work/profile" --timeout 120 "$@"; }
field() { node -e 'const r=JSON.parse(process.argv[1]); const p=process.argv[2].split("."); let v=r; for (const k of p) v=v[k]; console.log(Math.round(v));' "$1" "$2"; }
cold=$(page) warm=$(page)
rm -rf "$work/profile"
single_cold=$(page --threads 0)
# The tour, for the heap: the wasm memory only grows, so its size at the end is its peak.
tour=$(node "$here/tools/browser/run-page.js" --url "$base" --profile "$work/profile" --speed 8 --timeout 400)
# The largest product's frame, on the page and on the desktop in the same run: the arm awning
# at its largest (content/scripts/largest_awning.txt), 1280 x 720, each frame drawn and read
# back whole, so the GPU's work is waited for (SwiftShader on the page, llvmpipe on the desktop).
drive() { node "$here/tools/browser/drive-page.js" --url "$base" --profile "$work/profile" "$@"; }
largest=$(drive --script largest_awning --speed 8 --time-frames 120 --timeout 300)
desk_frame=$("$desktop/bench/bench_largest_product_frame" --benchmark_min_time=2 --benchmark_format=json 2>/dev/null |
  node -e 'const r = JSON.parse(require("fs").readFileSync(0, "utf8")); console.log(r.benchmarks[0].real_time.toFixed(1))')
web_frame=$(node -e 'console.log(JSON.parse(process.argv[1]).frame_ms.toFixed(1))' "$largest")
# The whole catalogue walked (content/scripts/catalogue_walk.txt): the tab's peaks, sampled
# every 100 ms: the wasm heap (it only grows) and the JS heap.
walk=$(drive --script catalogue_walk --speed 8 --sample-memory --timeout 900)
ms() { local s=$1; s=${s%.*}; echo "$s ms"; }
desk() {
  local t0 t1
  t0=$(date +%s%N)
  "$desktop/apps/shadeview/shadeview" start --service "$base" --ca "$work/tls/ca.pem" --data "$work/desk" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
desk_cold=$(desk) desk_warm=$(desk)
cat <<TABLE
| | web (Chromium, SwiftShader) | desktop (llvmpipe) |
|---|---|---|
| app download, compressed (raw) | $(kb "$web_gz") ($(kb "$web_raw")): wasm + JS + data + page | $(kb "$desk_gz") ($(kb "$desk_raw")): program + content |
| the same without threads (not isolated) | $(kb "$single_gz") | — |
| models fetched on a first start | $(kb "$(field "$cold" data_bytes)") | $(kb "$models") (same files) |
| cold: first start-screen frame | $(field "$cold" times.starting) ms | — |
| cold: start screen done (workspace opens) | $(field "$cold" times.workspace) ms | ${desk_cold} ms (\`shadeview start\`, whole process) |
| cold, without threads: start screen done | $(field "$single_cold" times.workspace) ms | — |
| warm: first start-screen frame | $(field "$warm" times.starting) ms | — |
| warm: start screen done | $(field "$warm" times.workspace) ms | ${desk_warm} ms |
| app bytes over the network, warm | $(kb "$(field "$warm" app_bytes)") | — |
| wasm heap after the tour (its peak) | $(( $(field "$tour" heap) / 1048576 )) MB | — |
| JS heap after the tour | $(( $(field "$tour" memory) / 1048576 )) MB | — |
| largest product's frame (arm awning at its largest), drawn and read back | ${web_frame} ms | ${desk_frame} ms (\`bench_largest_product_frame\`) |
| ratio web / desktop, same run | $(node -e 'console.log((process.argv[1] / process.argv[2]).toFixed(1))' "$web_frame" "$desk_frame") | 1 |
| whole-catalogue walk: peak wasm heap + peak JS heap (goal < 300 MB) | $(( $(field "$walk" peak.wasm) / 1048576 )) MB + $(( $(field "$walk" peak.js_used) / 1048576 )) MB = $(( ($(field "$walk" peak.wasm) + $(field "$walk" peak.js_used)) / 1048576 )) MB | — |
TABLE
