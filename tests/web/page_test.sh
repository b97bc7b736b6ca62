#!/usr/bin/env bash
# What the page does beside drawing, in Debian's headless Chromium against a real data
# service on loopback (tools/browser/drive-page.js drives it):
#
#   tests/web/page_test.sh CASE DESKTOP_BUILD SITE_DIR
#
#   back    the page's back (page.goBack(), the phone's back gesture) is the app's Back: on a
#           product's screen it returns to the catalogue, on the catalogue to the main menu;
#           the same script with `key back` passes on the desktop.
#   share   "Share picture" hands navigator.share the watermarked picture (the desktop's
#           picture of the same step, within the tour's tolerance) and its configuration
#           record (the desktop's, field for field), named shadeview.png and shadeview.json,
#           with the desktop's share text; without navigator.share both are downloaded.
#   here    the sun panel's "Here" with the browser's location (60.17, 24.94) reads it "from
#           this device"; without the permission the panel says the location is not allowed.
#   worker  once its service worker is active, the page loads offline from the worker's cache
#           and the app runs; a new version of the app replaces the old cache.
# Nothing is skipped: a missing browser or page fails the test.
set -euo pipefail
case_=$1 desktop=$(realpath "$2") site=$(realpath "$3")
here=$(cd "$(dirname "$0")/../.." && pwd)
scripts="$here/tests/web/scripts"
work=$(mktemp -d)
service_pid=
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$site/index.html" ] || fail "no web build at $site (cmake --preset web && cmake --build --preset web)"
[ -d "$here/tools/browser/node_modules/puppeteer-core" ] || fail "puppeteer-core is not installed in tools/browser (./run.sh web-test installs it)"
command -v "${SV_CHROMIUM:-chromium}" >/dev/null || fail "no chromium (Debian's package chromium; ./run.sh web-test installs it)"

serve() {
  "$desktop/apps/shadeview-service/shadeview-service" --root "$desktop/service" --site "$1" --tls-dir "$work/tls" \
    >"$work/service.out" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do grep -q '^base URL: ' "$work/service.out" && break; sleep 0.1; done
  base=$(sed -n 's/^base URL: //p' "$work/service.out")
  [ -n "$base" ] || { cat "$work/service.out"; fail "the data service did not start"; }
}
drive() { node "$here/tools/browser/drive-page.js" --url "$base" --timeout 200 "$@"; }
desktop_run() {
  "$desktop/apps/shadeview/shadeview" run --script "$1" --data "$2" >"$work/desktop.out" 2>&1 ||
    { tail -20 "$work/desktop.out"; fail "the desktop run of $(basename "$1") failed"; }
}
# A field of the JSON line in $1, by a JavaScript expression on r.
field() { node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(eval(process.argv[2]))' "$1" "$2"; }
ran() { [ "$(field "$1" r.ok)" = true ] || { cut -c1-3000 "$1"; fail "$2"; }; }

case "$case_" in
back)
  serve "$site"
  desktop_run "$scripts/back.txt" "$work/desktop-data"
  drive --steps "$scripts/back.txt" --back-by-history >"$work/back.json" || true
  ran "$work/back.json" "the page's back did not act as the app's Back"
  [ "$(field "$work/back.json" 'r.steps.filter((s) => s === "page back").length')" = 2 ] || fail "the page was not sent back twice"
  ;;

share)
  serve "$site"
  desktop_run "$scripts/share.txt" "$work/desktop-data"
  drive --steps "$scripts/share.txt" --share spy >"$work/spy.json" || true
  ran "$work/spy.json" "the share script failed on the page"
  drive --steps "$scripts/share.txt" --share absent >"$work/absent.json" || true
  ran "$work/absent.json" "the share script failed on the page without navigator.share"
  node - "$work" "$here" <<'JS' || fail "what the page shared is not what the desktop shares"
const fs = require('fs'), path = require('path'), { execFileSync } = require('child_process');
const [work, here] = process.argv.slice(2);
const desk = path.join(work, 'desktop-data');
const spy = JSON.parse(fs.readFileSync(path.join(work, 'spy.json'), 'utf8'));
const absent = JSON.parse(fs.readFileSync(path.join(work, 'absent.json'), 'utf8'));
const record = JSON.parse(fs.readFileSync(path.join(desk, 'shadeview.png.share.json'), 'utf8'));
const configuration = JSON.parse(fs.readFileSync(path.join(desk, 'shadeview.json'), 'utf8'));
const problems = [];
const check = (what, files) => {
  const names = files.map((f) => f.name).join(', ');
  if (names !== 'shadeview.png, shadeview.json') return problems.push(`${what}: files ${names}, not shadeview.png, shadeview.json`);
  const png = path.join(work, what.replace(/\W+/g, '_') + '.png');
  fs.writeFileSync(png, Buffer.from(files[0].base64, 'base64'));
  if (files[0].type !== 'image/png') problems.push(`${what}: the picture's type is ${files[0].type}`);
  try {
    execFileSync('node', [path.join(here, 'tools/browser/compare.js'), path.join(desk, 'shadeview.png'), png,
                          '--mean', '2', '--share', '0.01', '--over', '24'], { stdio: 'inherit' });
  } catch (e) { problems.push(`${what}: the picture is not the desktop's watermarked picture of the same step`); }
  const shared = JSON.parse(Buffer.from(files[1].base64, 'base64').toString('utf8'));
  if (JSON.stringify(shared) !== JSON.stringify(configuration))
    problems.push(`${what}: the configuration record ${JSON.stringify(shared)} is not the desktop's ${JSON.stringify(configuration)}`);
};
if (spy.shared.length !== 1) problems.push(`navigator.share was called ${spy.shared.length} times, not once`);
else {
  const s = spy.shared[0];
  if (s.text !== record.text) problems.push(`the share text ${JSON.stringify(s.text)} is not ${JSON.stringify(record.text)}`);
  if (s.title !== record.subject) problems.push(`the share title ${JSON.stringify(s.title)} is not ${JSON.stringify(record.subject)}`);
  check('shared', s.files);
}
if (spy.downloads.length) problems.push('with navigator.share the page downloaded too');
if (absent.shared.length) problems.push('without navigator.share something was shared');
check('downloaded', absent.downloads);
for (const p of problems) console.error(p);
process.exit(problems.length ? 1 : 0);
JS
  ;;

here)
  serve "$site"
  # The place is the app's first one until the browser answers (a fresh profile each run).
  for row in "60.17,24.94|60.17° N  24.94° E (from this device)" "|47.50° N  19.04° E (location not allowed)"; do
    where=${row%%|*} expect=${row#*|}
    { cat "$scripts/sun_here.txt"; echo "expect-text Canvas/ARMenu/SunPanel/PlaceText $expect"; } >"$work/here.txt"
    drive --steps "$work/here.txt" ${where:+--geolocation "$where"} >"$work/here.json" || true
    ran "$work/here.json" "with location '${where:-not allowed}' the sun panel did not read \"$expect\""
  done
  ;;

worker)
  # A copy of the site, so that a new version of it can be put in its place.
  cp -r "$site" "$work/site"
  serve "$work/site"
  old=$(sed -n "s/^var CACHE = '\(.*\)';$/\1/p" "$work/site/sw.js")
  [ -n "$old" ] || fail "no cache name in the site's sw.js"
  drive --profile "$work/profile" --worker --offline-reload >"$work/offline.json" || true
  ran "$work/offline.json" "the first load did not install its service worker"
  [ "$(field "$work/offline.json" 'r.caches.join(",")')" = "$old" ] || { cut -c1-2000 "$work/offline.json"; fail "the worker's cache is not $old"; }
  [ "$(field "$work/offline.json" 'r.offline.times.includes("starting")')" = true ] ||
    { cut -c1-3000 "$work/offline.json"; fail "offline, the app did not start from the worker's cache"; }
  [ "$(field "$work/offline.json" 'r.offline.from_worker.filter((p) => /\.(js|wasm|data)$/.test(p)).length >= 3')" = true ] ||
    { cut -c1-3000 "$work/offline.json"; fail "offline, the app's files did not come from the worker"; }
  echo "offline: $(field "$work/offline.json" 'JSON.stringify({state: r.offline.state, detail: r.offline.detail, from_worker: r.offline.from_worker})')"
  # A new version: its worker replaces the old one and its cache the old cache.
  new="$old-next"
  sed -i "s/^var CACHE = '.*';$/var CACHE = '$new';/" "$work/site/sw.js"
  # Chromium looks for a new worker script about a minute after it installed the last one,
  # however often the page asks: this step waits that long.
  drive --profile "$work/profile" --worker --expect-cache "$new" >"$work/new.json" || true
  ran "$work/new.json" "the new version's worker did not replace the old cache with $new"
  ;;

*) fail "no case $case_ (back, share, here, worker)" ;;
esac
echo "PASS"
