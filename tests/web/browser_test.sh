#!/usr/bin/env bash
# The web build in a real browser: Debian's Chromium, headless, WebGL 2 through SwiftShader,
# against a real data service on loopback that serves the page beside the data.
#
#   tests/web/browser_test.sh DESKTOP_BUILD SITE_DIR
#
#  1. the desktop app runs the packaged tour and takes its picture of the last step;
#  2. the page, on a fresh browser profile, runs the start screen (downloading every model)
#     and the same tour through the script runner, and takes the same picture;
#  3. the two pictures agree: mean difference per channel <= 2 of 255, and at most 1% of
#     the pixels differ by more than 24 in some channel (SwiftShader and llvmpipe round
#     and filter a little differently at edges and on textures; nothing else may differ);
#  4. a second load on the same profile finds every model in the browser's storage and
#     fetches only the version query and the manifests;
#  5. the tour again with the WebGL context lost for half a second in its middle: the
#     scene survives and the last step's picture is the same;
#  6. a page reloaded in the middle of its first downloads (on a slowed line) starts, and
#     the cache it leaves passes every hash check: the start after it fetches no model;
#  7. the module without threads (what a page that is not cross-origin isolated runs; here
#     asked for with ?threads=0) runs the same tour to the same picture;
#  8. the canvas follows the device pixel ratio: a 640 x 360 page at ratio 2 draws the same
#     1280 x 720 picture.
# Nothing is skipped: a missing browser, page or module fails the test.
set -euo pipefail
desktop=$(realpath "$1") site=$(realpath "$2")
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
service_pid=
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$site/index.html" ] || fail "no web build at $site (cmake --preset web && cmake --build --preset web)"
ls "$site"/shadeview-single.*.js >/dev/null 2>&1 || fail "no module without threads in $site (build the web-single preset, then web)"
[ -d "$here/tools/browser/node_modules/puppeteer-core" ] || fail "puppeteer-core is not installed in tools/browser (./run.sh web-test installs it)"
command -v "${SV_CHROMIUM:-chromium}" >/dev/null || fail "no chromium (Debian's package chromium; ./run.sh web-test installs it)"

"$desktop/apps/shadeview-service/shadeview-service" --root "$desktop/service" --site "$site" --tls-dir "$work/tls" \
  >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q '^base URL: ' "$work/service.out" && break; sleep 0.1; done
base=$(sed -n 's/^base URL: //p' "$work/service.out")
[ -n "$base" ] || { cat "$work/service.out"; fail "the data service did not start"; }
echo "data service and page: $base"

# 1. The desktop's picture (its own embedded service serves the same build's models).
{ cat "$here/content/scripts/tour.txt"; echo "snapshot $work/desktop.png"; } >"$work/tour.txt"
"$desktop/apps/shadeview/shadeview" run --script "$work/tour.txt" --data "$work/desktop-data" >"$work/desktop.out" 2>&1 ||
  { tail -20 "$work/desktop.out"; fail "the desktop tour failed"; }

# 2. The page, cold.
node "$here/tools/browser/run-page.js" --url "$base" --snapshot tour.png --out "$work/web.png" --speed 8 \
  --profile "$work/profile" --timeout 400 >"$work/cold.json" || { cat "$work/cold.json"; fail "the page's tour failed"; }
echo "cold: $(cut -c1-300 "$work/cold.json")"

# 3. Same step, same picture.
node "$here/tools/browser/compare.js" "$work/desktop.png" "$work/web.png" --mean 2 --share 0.01 --over 24 ||
  { mkdir -p "$here/build/web-test"; cp "$work/desktop.png" "$work/web.png" "$here/build/web-test/"; fail "the pictures differ (kept in build/web-test/)"; }

# 4. Warm: nothing but the version query and the manifests.
node "$here/tools/browser/run-page.js" --url "$base" --script none --profile "$work/profile" --timeout 120 \
  >"$work/warm.json" || { cat "$work/warm.json"; fail "the warm start failed"; }
fetched_nothing() {
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const fetched = r.data_requests.filter((l) => !/^\/v7\/ |\/Android\/Android /.test(l));
    if (fetched.length) { console.error("FAIL: " + process.argv[2] + " fetched " + fetched.join(", ")); process.exit(1); }
    console.log(process.argv[2] + ": " + r.data_requests.length + " requests (version query and manifests), " + r.app_bytes + " bytes of the app");
  ' "$1" "$2"
}
fetched_nothing "$work/warm.json" "a warm start"

# 5. A lost context in the middle of the tour (warm, on the same profile).
node "$here/tools/browser/run-page.js" --url "$base" --snapshot lost.png --out "$work/lost.png" --speed 8 \
  --profile "$work/profile" --lose-context 2 --timeout 400 >"$work/lost.json" || { cat "$work/lost.json"; fail "the tour with a lost context failed"; }
grep -q '"context-restored"' "$work/lost.json" || { cat "$work/lost.json"; fail "the context was not lost and restored during the tour"; }
node "$here/tools/browser/compare.js" "$work/desktop.png" "$work/lost.png" --mean 2 --share 0.01 --over 24 ||
  fail "after a lost context the picture differs"

# 6. Reloaded in the middle of the first downloads, on a fresh profile.
node "$here/tools/browser/run-page.js" --url "$base" --script none --profile "$work/profile2" --reload-after 3 \
  --timeout 200 >"$work/reload.json" || { cat "$work/reload.json"; fail "the reloaded page did not start"; }
echo "reloaded: $(cut -c1-200 "$work/reload.json")"
node "$here/tools/browser/run-page.js" --url "$base" --script none --profile "$work/profile2" --timeout 120 \
  >"$work/after-reload.json" || { cat "$work/after-reload.json"; fail "the start after the reload failed"; }
fetched_nothing "$work/after-reload.json" "the start after a reload mid-download"

# 7. Without threads.
node "$here/tools/browser/run-page.js" --url "$base" --snapshot single.png --out "$work/single.png" --speed 8 \
  --threads 0 --timeout 400 >"$work/single.json" || { cat "$work/single.json"; fail "the tour without threads failed"; }
grep -q '"threads":false' "$work/single.json" || fail "the page ran its threaded module for ?threads=0"
node "$here/tools/browser/compare.js" "$work/desktop.png" "$work/single.png" --mean 2 --share 0.01 --over 24 ||
  fail "without threads the picture differs"

# 8. A page of half the size at twice the pixel ratio.
node "$here/tools/browser/run-page.js" --url "$base" --snapshot dpr.png --out "$work/dpr.png" --speed 8 \
  --width 640 --height 360 --dpr 2 --profile "$work/profile" --timeout 400 >"$work/dpr.json" ||
  { cat "$work/dpr.json"; fail "the tour at pixel ratio 2 failed"; }
grep -q '"canvas":\[1280,720\]' "$work/dpr.json" || { cat "$work/dpr.json"; fail "the canvas did not follow the pixel ratio"; }
node "$here/tools/browser/compare.js" "$work/desktop.png" "$work/dpr.png" --mean 2 --share 0.01 --over 24 ||
  fail "at pixel ratio 2 the picture differs"
echo "PASS"
