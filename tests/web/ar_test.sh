#!/usr/bin/env bash
# The web app in AR, without a phone: Debian's Chromium with the WebXR emulator iwer and its
# captured rooms (@iwer/sem), against a real data service on loopback that serves the page.
#
#   tests/web/ar_test.sh DESKTOP_BUILD SITE_DIR [PICTURES_DIR]
#
# First without the emulator: no "View on your wall", and one line saying why. Then in each of
# the rooms living_room, meeting_room and office_small (tools/browser/ar-page.js):
# "View on your wall" enters AR with hit-test, anchors and plane-detection; the hit test finds
# a wall and the floor; the venetian blind goes under a window frame, is fixed by the
# controller's select, fitted to the window, closed and opened; the viewer walks round the
# room (30 s in the living room, 5 s in the others) and the blind keeps its pose in the room
# within 1 cm; the capture saves its picture and says what it holds; the arm awning goes on
# another wall at its widest, is closed and opened; the session's end brings the 3D room view
# back. The rooms share one browser profile: the first downloads the models, the others start
# warm. A picture of each step is kept in PICTURES_DIR (default build/web-test/ar). Prints the
# measurements of each room. Nothing is skipped: a missing browser, page or package fails.
set -euo pipefail
desktop=$(realpath "$1") site=$(realpath "$2")
here=$(cd "$(dirname "$0")/../.." && pwd)
pictures=${3:-$here/build/web-test/ar}
work=$(mktemp -d)
service_pid=
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$site/index.html" ] || fail "no web build at $site (cmake --preset web && cmake --build --preset web)"
for m in puppeteer-core iwer @iwer/sem; do
  [ -d "$here/tools/browser/node_modules/$m" ] || fail "$m is not installed in tools/browser (./run.sh web-test installs it)"
done
command -v "${SV_CHROMIUM:-chromium}" >/dev/null || fail "no chromium (Debian's package chromium; ./run.sh web-test installs it)"

"$desktop/apps/shadeview-service/shadeview-service" --root "$desktop/service" --site "$site" --tls-dir "$work/tls" \
  >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q '^base URL: ' "$work/service.out" && break; sleep 0.1; done
base=$(sed -n 's/^base URL: //p' "$work/service.out")
[ -n "$base" ] || { cat "$work/service.out"; fail "the data service did not start"; }
echo "data service and page: $base"

rm -rf "$pictures"
mkdir -p "$pictures"
# Without the emulator Chromium's own WebXR has no device: the 3D room view and why.
node "$here/tools/browser/ar-page.js" --url "$base" --room none --out "$pictures" --profile "$work/profile" \
  >"$work/none.json" || { cat "$work/none.json"; fail "the page without AR"; }
echo "without AR: $(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).note)' "$work/none.json")"
for room in living_room meeting_room office_small; do
  walk=5
  [ "$room" = living_room ] && walk=30
  node "$here/tools/browser/ar-page.js" --url "$base" --room "$room" --out "$pictures" --walk "$walk" \
    --profile "$work/profile" \
    >"$work/$room.json" || { cat "$work/$room.json"; fail "AR in $room (pictures in $pictures)"; }
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(r.room + ": " + r.planes + " planes; first product placed " + r.frames_to_first_placed +
      " frames (" + r.ms_to_first_placed + " ms) after \"View on your wall\"; frame " + r.ar_frame_ms.toFixed(1) +
      " ms in AR with the widest awning, " + r.room_frame_ms_after.toFixed(1) + " ms in the 3D room view (ratio " +
      r.ar_to_room_ratio.toFixed(2) + "); drift " + (r.drift_m * 1000).toFixed(2) + " mm, turn " + r.turn_deg.toFixed(3) +
      " degrees over a " + r.walk_s + " s walk (" + r.walk_steps + " steps); " + r.steps.length + " pictures");
  ' "$work/$room.json"
done
echo "PASS (pictures in $pictures)"
