#!/usr/bin/env bash
# A battery of hostile cases against a release build on loopback: bad catalogues, version
# answers, manifests and bundles, damaged cache entries, misbehaving servers and odd disks.
# Each case runs `shadeview start` once (a hang is cut off at 150 s), then the good service
# folder is put back and a second start on the same data folder must open the workspace
# without downloading again: a good cached model the case cost is counted as lost.
#   tools/hostile/battery.sh [BUILD_DIR]        (default build/release; build it first)
#   tools/hostile/battery.sh build/release 'bundle_*'   only the cases matching a pattern
# Prints one line per case and a tally; the logs stay in the printed work folder.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
only=${2:-*}
here=$(pwd)/tools/hostile
app=$(pwd)/$build/apps/shadeview/shadeview
service_bin=$(pwd)/$build/apps/shadeview-service/shadeview-service
[ -x "$app" ] && [ -x "$service_bin" ] && [ -d "$build/service/v7/data" ] || { echo "build $build first" >&2; exit 2; }

W=$(mktemp -d /tmp/hostile.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${SLOW_UP:-}" ] && "$here/slow_link.sh" down "$W/slow" >/dev/null 2>&1
  chmod -R u+w "$W" 2>/dev/null
}
trap cleanup EXIT
cp -a "$build/service" "$W/good"
cp -a "$build/service" "$W/root"

"$service_bin" --root "$W/root" --port 0 --tls-dir "$W/tls" >"$W/service.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^base URL:' "$W/service.out" && break; sleep 0.1; done
GOOD_URL=$(sed -n 's/^base URL: //p' "$W/service.out")
CA=$W/tls/ca.pem
[ -n "$GOOD_URL" ] || { cat "$W/service.out"; exit 2; }

start_app() {  # data_dir url log -> rc
  timeout 150 "$app" start --service "$2" --ca "$CA" --data "$1" >"$3" 2>&1 </dev/null
}
# The warm cache every case starts from: one good start.
start_app "$W/warm" "$GOOD_URL" "$W/warm.log" || { echo "the good start failed:"; tail "$W/warm.log"; exit 2; }

fake_server() {  # mode -> sets FAKE_URL
  rm -f "$W/fake.port"
  python3 "$here/fake_server.py" "$1" "$W/tls/server.pem" "$W/tls/server.key" "$W/fake.port" "$W/good" &
  FAKE_PID=$!
  pids+=($FAKE_PID)
  for _ in $(seq 100); do [ -f "$W/fake.port" ] && break; sleep 0.05; done
  FAKE_URL="https://127.0.0.1:$(cat "$W/fake.port")/"
}

# JSON edits of a file in place, by a Python expression over `j`.
json_edit() {  # file python-statements
  python3 - "$1" "$2" <<'PY'
import json, sys
p, code = sys.argv[1], sys.argv[2]
j = json.load(open(p))
exec(code)
open(p, "w").write(json.dumps(j))
PY
}
sha() { echo "sha256-$(sha256sum "$1" | cut -d' ' -f1)"; }
M=$W/root/v7/data/samples/Android/Android     # a manifest with a dependency
B=$W/root/v7/data/samples/Android/framed_product
CACHE_BUNDLE() { grep -l "samples/Android/framed_product" "$1"/download-cache/*/address 2>/dev/null | head -1 | xargs -r dirname; }
# A bundle whose bytes changed and whose manifest entry says so (hash and size): it is
# downloaded and stored, and must be read before the good copy is dropped.
publish_bundle() {  # file-with-new-bytes
  cp "$1" "$B"
  json_edit "$M" "j['bundles']['framed_product']['hash'] = '$(sha "$1")'; j['bundles']['framed_product']['size'] = $(stat -c %s "$1")"
}
deep_json() { python3 -c "import sys; n=int(sys.argv[1]); sys.stdout.write('['*n + ']'*n)" "$1"; }
# A GLB whose node extras nest `n` levels (the JSON chunk otherwise a valid empty scene).
deep_glb() {  # n out
  python3 - "$1" "$2" <<'PY'
import struct, sys
n, out = int(sys.argv[1]), sys.argv[2]
js = ('{"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"Deep","extras":' +
      '{"a":' * n + '0' + '}' * n + '}]}').encode()
js += b' ' * ((4 - len(js) % 4) % 4)
body = struct.pack('<II', len(js), 0x4E4F534A) + js
open(out, 'wb').write(struct.pack('<III', 0x46546C67, 2, 12 + len(body)) + body)
PY
}
# A real bundle with one component added to its first node that carries components.
bundle_with_component() {  # type out
  python3 - "$B" "$1" "$2" <<'PY'
import json, struct, sys
src, typ, out = sys.argv[1:4]
d = open(src, 'rb').read()
l0, t0 = struct.unpack('<II', d[12:20])
j = json.loads(d[20:20 + l0])
rest = d[20 + l0:]
for n in j['nodes']:
    if 'extras' in n and 'components' in n['extras']:
        n['extras']['components'].append({'type': typ, 'fields': {}})
        break
js = json.dumps(j).encode()
js += b' ' * ((4 - len(js) % 4) % 4)
body = struct.pack('<II', len(js), t0) + js + rest
open(out, 'wb').write(struct.pack('<III', 0x46546C67, 2, 12 + len(body)) + body)
PY
}

n=0 sound=0 clear=0 failed=0 lost=0
printf '%-34s %-8s %5s  %s\n' case result secs "what it said (last line of note)"
run_case() {  # name setup-function
  local name=$1 setup=$2
  [[ $name == $only ]] || return 0
  n=$((n + 1))
  local data=$W/case_$name
  cp -a "$W/warm" "$data"
  APP_URL=$GOOD_URL MUST_REFUSE=0 CHECK_KEPT=1 FAKE_PID= NEED= MAX_SECS= BG_PID=
  $setup "$data"
  local t0=$(date +%s.%N)
  start_app "$data" "$APP_URL" "$W/$name.log"
  local rc=$?
  local secs=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  [ -n "$FAKE_PID" ] && kill "$FAKE_PID" 2>/dev/null
  [ -n "$BG_PID" ] && { kill "$BG_PID" 2>/dev/null; wait "$BG_PID" 2>/dev/null; }
  # Put everything back, then the second start: good service, same data folder.
  chmod -R u+w "$data" 2>/dev/null
  [ -n "${UNDO:-}" ] && { $UNDO "$data"; UNDO=; }
  rm -rf "$W/root/v7" && cp -a "$W/good/v7" "$W/root/"
  start_app "$data" "$GOOD_URL" "$W/$name.after.log"
  local after=$?
  local said
  said=$(grep -vE 'is not known here|not cached|Check cache|Checking |TEST |Add tp download|^  [0-9]+$|Downloaded:|was loaded successfully|Loading models' "$W/$name.log" |
         grep -iE 'error|refus|cannot|can.t|fail|invalid|too |limit|timed? ?out|mismatch|damaged|broken|not a |unread|offline|deep|larger|missing|reason|no answer|not found|warning|in use' |
         grep -vE 'Error while downloading! Try again later!|start-up ended' | tail -1 | sed 's/^ *//' | cut -c1-110)
  local result
  if [ $rc -eq 124 ] || [ $rc -gt 1 ]; then
    result=FAIL; said="rc=$rc ($( [ $rc -eq 124 ] && echo hang || echo crash)) $said"
  elif [ $rc -eq 0 ] && [ "$MUST_REFUSE" = 1 ]; then
    result=FAIL; said="accepted: $said"
  elif [ $rc -eq 1 ] && [ -z "$said" ]; then
    result=FAIL; said="no reason: $(tail -1 "$W/$name.log" | cut -c1-80)"
  elif [ $rc -eq 1 ]; then
    result=clear
  else
    result=sound
  fi
  if [ -n "$NEED" ] && ! grep -q "$NEED" "$W/$name.log"; then
    result=FAIL; said="never said \"$NEED\": $said"
  fi
  if [ -n "$MAX_SECS" ] && awk -v s="$secs" -v m="$MAX_SECS" 'BEGIN { exit !(s > m) }'; then
    result=FAIL; said="took $secs s, more than $MAX_SECS: $said"
  fi
  if [ $after -ne 0 ]; then
    result=FAIL; said="the good start after it failed: $(tail -1 "$W/$name.after.log" | cut -c1-70)"
  elif [ "$CHECK_KEPT" = 1 ] && grep -q " not cached" "$W/$name.after.log"; then
    lost=$((lost + 1)); result=FAIL; said="good cached model lost: $(grep ' not cached' "$W/$name.after.log" | head -1)"
  fi
  case $result in sound) sound=$((sound + 1)) ;; clear) clear=$((clear + 1)) ;; *) failed=$((failed + 1)) ;; esac
  printf '%-34s %-8s %5s  %s\n' "$name" "$result" "$secs" "$said"
}

# --- catalogue (the working copy in the data folder) ------------------------------------
cat_malformed() { echo '{"name": "Products", "groups": [' >"$1/menu.json"; }
cat_empty() { : >"$1/menu.json"; }
cat_deep() { deep_json 100000 >"$1/menu.json"; }
cat_huge() { python3 -c "import json; print(json.dumps({'name':'P','imgName':'','items':[],'groups':[{'name':'G%d'%i,'imgName':'','items':[],'groups':[]} for i in range(400000)]}))" >"$1/menu.json"; }
cat_wrong_types() { echo '{"name": 5, "items": "no", "groups": {}}' >"$1/menu.json"; }
cat_folder() { rm -f "$1/menu.json"; mkdir "$1/menu.json"; UNDO=undo_menu; }
cat_fifo() { rm -f "$1/menu.json"; mkfifo "$1/menu.json"; UNDO=undo_menu; }
undo_menu() { rm -rf "$1/menu.json"; cp "$W/warm/menu.json" "$1/menu.json"; }
cat_escape_dir() { json_edit "$1/menu.json" "j['groups'][0]['items'][0]['directory'] = '../../../../etc'"; }
cat_unknown_bundle() { json_edit "$1/menu.json" "j['groups'][0]['items'][0]['assetBundleName'] = 'no_such_bundle'"; CHECK_KEPT=0; }
cat_nul_name() { json_edit "$1/menu.json" "j['groups'][0]['items'][0]['assetBundleName'] = 'framed\u0000product'"; CHECK_KEPT=0; }
run_case cat_malformed cat_malformed
run_case cat_empty cat_empty
run_case cat_deep_100k cat_deep
run_case cat_huge_400k_groups cat_huge
run_case cat_wrong_types cat_wrong_types
run_case cat_is_a_folder cat_folder
run_case cat_is_a_fifo cat_fifo
run_case cat_directory_escapes cat_escape_dir
run_case cat_unknown_bundle cat_unknown_bundle
run_case cat_nul_in_name cat_nul_name

# --- version answer --------------------------------------------------------------------
ver_malformed() { echo '{"version": ' >"$W/root/v7/index.json"; }
ver_string() { echo '{"version": "7"}' >"$W/root/v7/index.json"; }
ver_huge() { echo '{"version": 99999999999999999999999}' >"$W/root/v7/index.json"; }
ver_missing() { rm "$W/root/v7/index.json"; }
ver_deep() { deep_json 100000 >"$W/root/v7/index.json"; }
run_case ver_malformed ver_malformed
run_case ver_string ver_string
run_case ver_huge_number ver_huge
run_case ver_missing ver_missing
run_case ver_deep_100k ver_deep

# --- manifests --------------------------------------------------------------------------
man_malformed() { echo '{"format": 1, "bundles": {' >"$M"; }
man_truncated() { head -c 120 "$W/good/v7/data/samples/Android/Android" >"$M"; }
man_empty() { : >"$M"; }
man_deep() { deep_json 100000 >"$M"; }
man_huge() { python3 -c "import json; print(json.dumps({'format':1,'bundles':{'b%d'%i:{'hash':'sha256-'+'0'*64,'dependencies':[]} for i in range(300000)}}))" >"$M"; }
man_bad_hash() { json_edit "$M" "j['bundles']['framed_product']['hash'] = 'md5-1234'"; }
man_missing_bundle() { json_edit "$M" "del j['bundles']['framed_product']"; }
man_cycle() { json_edit "$M" "j['bundles']['common']['dependencies'] = ['framed_product']"; }
man_unknown_dep() { json_edit "$M" "j['bundles']['framed_product']['dependencies'] = ['nowhere']"; }
man_escape_dep() { json_edit "$M" "j['bundles']['framed_product']['dependencies'] = ['../../index.json']"; }
man_long_chain() {
  python3 - "$M" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
j['bundles']['framed_product']['dependencies'] = ['d0']
for i in range(100000):
    j['bundles']['d%d' % i] = {'hash': 'sha256-' + '%064x' % i, 'dependencies': ['d%d' % (i + 1)]}
open(sys.argv[1], 'w').write(json.dumps(j))
PY
}
man_array() { echo '[1, 2, 3]' >"$M"; }
run_case man_malformed man_malformed
run_case man_truncated man_truncated
run_case man_empty man_empty
run_case man_deep_100k man_deep
run_case man_huge_300k_entries man_huge
run_case man_bad_hash_format man_bad_hash
run_case man_bundle_missing man_missing_bundle
run_case man_dependency_cycle man_cycle
run_case man_unknown_dependency man_unknown_dep
run_case man_dependency_escapes man_escape_dep
run_case man_chain_100k man_long_chain
run_case man_is_an_array man_array

# --- bundles ----------------------------------------------------------------------------
b_truncated() { head -c 30000 "$W/good/v7/data/samples/Android/framed_product" >"$W/t.glb"; publish_bundle "$W/t.glb"; }
b_zero() { : >"$W/t.glb"; publish_bundle "$W/t.glb"; }
b_random() { head -c 66148 /dev/urandom >"$W/t.glb"; publish_bundle "$W/t.glb"; }
b_deep() { deep_glb 30000 "$W/t.glb"; publish_bundle "$W/t.glb"; }
# The framed product's asset with 10,000 children, each drawing a deformable mesh.
many_nodes_glb() {  # n out
  python3 - "$1" "$2" <<'PY'
import json, struct, sys
n, out = int(sys.argv[1]), sys.argv[2]
pos = struct.pack('<9f', 0, 0, 0, 1, 0, 0, 0, 1, 0)
bin_ = pos + pos + struct.pack('<3H', 0, 1, 2) + b'\0\0'
j = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
     "nodes": [{"name": "FramedProduct", "children": list(range(1, n + 1))}] +
              [{"name": "N%d" % i, "mesh": 0, "extras": {"components": [{"type": "BoxCollider", "fields": {}}]}}
               for i in range(n)],
     "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 2, "targets": [{"POSITION": 1}]}],
                 "extras": {"targetNames": ["up"]}}],
     "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                   {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                   {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}],
     "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                     {"buffer": 0, "byteOffset": 72, "byteLength": 6}],
     "buffers": [{"byteLength": len(bin_)}]}
js = json.dumps(j).encode()
js += b' ' * ((4 - len(js) % 4) % 4)
body = struct.pack('<II', len(js), 0x4E4F534A) + js + struct.pack('<II', len(bin_), 0x004E4942) + bin_
open(out, 'wb').write(struct.pack('<III', 0x46546C67, 2, 12 + len(body)) + body)
PY
}
b_many_nodes() { many_nodes_glb 10000 "$W/t.glb"; publish_bundle "$W/t.glb"; NEED="maxNodes"; MAX_SECS=20; }
b_wrong_hash() { head -c 66148 /dev/urandom >"$B"; MUST_REFUSE=0; }
b_wrong_hash_uncached() { head -c 66148 /dev/urandom >"$B"; rm -rf "$(CACHE_BUNDLE "$1")"; MUST_REFUSE=1; CHECK_KEPT=0; }
b_size_lies() { head -c 3000000 /dev/urandom >"$B"; rm -rf "$(CACHE_BUNDLE "$1")"; MUST_REFUSE=1; CHECK_KEPT=0; }
# These two are good new versions apart from the component: stored in place of the old one.
b_sync_component() { bundle_with_component Sync "$W/t.glb"; publish_bundle "$W/t.glb"; NEED='"Sync" is not a model component; skipped'; CHECK_KEPT=0; }
b_unknown_component() { bundle_with_component NoSuchThing "$W/t.glb"; publish_bundle "$W/t.glb"; NEED='"NoSuchThing" is not known here; skipped'; CHECK_KEPT=0; }
b_flipped_in_json() {
  cp "$W/good/v7/data/samples/Android/framed_product" "$W/t.glb"
  printf '\x7b' | dd of="$W/t.glb" bs=1 seek=40 conv=notrunc 2>/dev/null
  publish_bundle "$W/t.glb"
}
run_case bundle_truncated b_truncated
run_case bundle_zero_length b_zero
run_case bundle_random_bytes b_random
run_case bundle_deep_30k b_deep
run_case bundle_10k_deformable_nodes b_many_nodes
run_case bundle_wrong_hash_cached b_wrong_hash
run_case bundle_wrong_hash_uncached b_wrong_hash_uncached
run_case bundle_larger_than_manifest b_size_lies
run_case bundle_carries_Sync b_sync_component
run_case bundle_unknown_component b_unknown_component
run_case bundle_flipped_json_byte b_flipped_in_json

# --- the cache on disk ------------------------------------------------------------------
cache_flip() { f=$(ls "$(CACHE_BUNDLE "$1")"/sha256-*); printf '\xff' | dd of="$f" bs=1 seek=5000 conv=notrunc 2>/dev/null; CHECK_KEPT=0; }
cache_zero() { f=$(ls "$(CACHE_BUNDLE "$1")"/sha256-*); : >"$f"; CHECK_KEPT=0; }
cache_folder() { f=$(ls "$(CACHE_BUNDLE "$1")"/sha256-*); rm -f "$f"; mkdir "$f"; CHECK_KEPT=0; }
cache_fifo() { f=$(ls "$(CACHE_BUNDLE "$1")"/sha256-*); rm -f "$f"; mkfifo "$f"; CHECK_KEPT=0; }
cache_address_garbage() { printf '\x00\x01garbage' >"$(CACHE_BUNDLE "$1")/address"; CHECK_KEPT=0; }
cache_other_part() { d=$(CACHE_BUNDLE "$1"); echo partial >"$d/.in-flight.part"; }
run_case cache_flipped_bit cache_flip
run_case cache_zero_length cache_zero
run_case cache_entry_is_folder cache_folder
run_case cache_entry_is_fifo cache_fifo
run_case cache_address_garbage cache_address_garbage
run_case cache_foreign_part_file cache_other_part

# --- servers ----------------------------------------------------------------------------
quick_limits() { echo '{"connectTimeout": 5, "idleTimeout": 5, "requestTimeout": 20}' >"$1/service.json"; }
srv_silent() { fake_server silent; APP_URL=$FAKE_URL; }
srv_silent_tls() { fake_server silent_tls; APP_URL=$FAKE_URL; }
srv_trickle() { fake_server trickle; APP_URL=$FAKE_URL; quick_limits "$1"; UNDO=rm_limits; }
srv_short() { fake_server short; APP_URL=$FAKE_URL; rm -rf "$1/download-cache"; CHECK_KEPT=0; }
srv_long() { fake_server long; APP_URL=$FAKE_URL; rm -rf "$1/download-cache"; CHECK_KEPT=0; }
srv_redirect() { fake_server redirect_http; APP_URL=$FAKE_URL; rm -rf "$1/download-cache"; CHECK_KEPT=0; }
srv_garbage() { fake_server garbage; APP_URL=$FAKE_URL; }
srv_500() { fake_server status500; APP_URL=$FAKE_URL; }
srv_huge() { fake_server huge_nolength; APP_URL=$FAKE_URL; rm -rf "$1/download-cache"; CHECK_KEPT=0; }
srv_refused() { APP_URL="https://127.0.0.1:1/"; }
# The start's own deadline (30 s from the version query, after the 2.2 s of waits) ends a
# start whose manifests keep trickling in, whatever the request limits would allow; manifests
# that never answer end on the stall limit, all folders at once.
srv_trickle_manifests() { fake_server trickle_manifests; APP_URL=$FAKE_URL; NEED="The start did not finish within 30 s"; MAX_SECS=40; }
srv_silent_manifests() { fake_server silent_manifests; APP_URL=$FAKE_URL; MAX_SECS=40; }
rm_limits() { rm -f "$1/service.json"; }
run_case server_silent srv_silent
run_case server_silent_tls srv_silent_tls
run_case server_trickling srv_trickle
run_case server_short_body srv_short
run_case server_long_body srv_long
run_case server_redirect_to_http srv_redirect
run_case server_garbage srv_garbage
run_case server_status_500 srv_500
run_case server_endless_no_length srv_huge
run_case server_refused srv_refused
run_case server_trickling_manifests srv_trickle_manifests
run_case server_silent_manifests srv_silent_manifests

# --- disk -------------------------------------------------------------------------------
disk_settings_fifo() { rm -f "$1/settings.json"; mkfifo "$1/settings.json"; UNDO=undo_settings; }
undo_settings() { rm -f "$1/settings.json"; }
disk_service_fifo() { mkfifo "$1/service.json"; UNDO=rm_limits; }
disk_readonly() { chmod -R a-w "$1"; }
disk_data_is_file() { rm -rf "$1"; echo x >"$1"; UNDO=undo_file; CHECK_KEPT=0; }
undo_file() { rm -f "$1"; cp -a "$W/warm" "$1"; }
disk_cache_readonly_empty() { rm -rf "$1/download-cache"; mkdir "$1/download-cache"; chmod a-w "$1/download-cache"; CHECK_KEPT=0; }
run_case disk_settings_fifo disk_settings_fifo
run_case disk_service_json_fifo disk_service_fifo
run_case disk_read_only_folder disk_readonly
run_case disk_data_folder_is_a_file disk_data_is_file
run_case disk_cache_read_only_empty disk_cache_readonly_empty

# --- two instances ----------------------------------------------------------------------
# A first instance still busy with its start (its service never answers) holds the folder:
# the second says so and touches nothing, and the first one's cache is all there after.
inst_second() {
  fake_server silent
  "$app" start --service "$FAKE_URL" --ca "$CA" --data "$1" >"$W/first_instance.log" 2>&1 </dev/null &
  BG_PID=$!
  for _ in $(seq 50); do [ -f "$1/instance.lock" ] && grep -q . "$1/instance.lock" 2>/dev/null && break; sleep 0.1; done
  NEED="is in use by another shadeview"
}
run_case two_instances_one_folder inst_second

# --- what a real network does -----------------------------------------------------------
# The service in a namespace of its own behind a 200 ms round trip losing 1 % of the packets
# each way: a cold start (nothing cached) must still fetch everything within its deadline.
net_slow_cold() {
  if [ "$(id -u)" -ne 0 ] || ! command -v vde_switch >/dev/null || ! command -v nft >/dev/null; then
    echo "  (skipped: needs root, vde2 and nftables)"; APP_URL=$GOOD_URL; return
  fi
  if [ -z "${SLOW_URL:-}" ]; then
    "$here/slow_link.sh" down "$W/slow" >/dev/null 2>&1
    "$here/slow_link.sh" up "$W/slow" >"$W/slow_link.log" 2>&1 || { cat "$W/slow_link.log"; return; }
    SLOW_UP=1
    ip netns exec svslow "$service_bin" --root "$W/good" --host 192.168.77.2 --port 0 --tls-dir "$W/tls" >"$W/slow_service.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q '^base URL:' "$W/slow_service.out" && break; sleep 0.1; done
    SLOW_URL=$(sed -n 's/^base URL: //p' "$W/slow_service.out")
  fi
  APP_URL=$SLOW_URL
  rm -rf "$1/download-cache"
  CHECK_KEPT=0 NEED="Download finished" MAX_SECS=32.5
}
run_case network_200ms_1pct_loss_cold net_slow_cold

echo
echo "cases: $n   sound: $sound   clear errors: $clear   failures: $failed   good cached models lost: $lost"
echo "logs: $W"
[ "$failed" -eq 0 ]
