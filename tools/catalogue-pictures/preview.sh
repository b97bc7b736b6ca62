#!/usr/bin/env bash
# Draws one model script's asset the way the catalogue pictures are drawn, optionally posed:
#
#   tools/catalogue-pictures/preview.sh content/models/awnings/arm_awning.py ArmAwning out.png [--pose projection=1 ...]
#
# Needs a release build (build/release: bundle-build, catalogue-pictures, and the folder's other
# exports for dependencies). --pose SHAPE=VALUE sets a blend shape's slider (1.0 = weight 100)
# in Blender, and nothing else: the product's controller does not run, so whatever it builds
# or moves at run time (slats, modules, arms, a bar following the height) stays as exported.
# To see a product at a size as the app shows it, drive the app:
#   build/release/apps/shadeview/shadeview run --script FILE   (slide ... / snapshot FILE)
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 SCRIPT ASSET OUT.png [--pose SHAPE=VALUE ...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
script=$(realpath "$1"); asset=$2; out=$(realpath -m "$3"); shift 3
build=${BUILD:-$root/build/release}
rel=${script#"$root/content/models/"}
dir=$(dirname "$rel"); bundle=$(basename "$rel" .py)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/exports/$dir"
# The folder's other bundles, for the dependencies this one may name.
cp "$build/models/$dir/"*.glb "$tmp/exports/$dir/" 2>/dev/null || true
blender -b --factory-startup --python-exit-code 1 --python "$script" -- --out "$tmp/exports/$dir/$bundle.glb" "$@" \
  >"$tmp/blender.log" 2>&1 || { cat "$tmp/blender.log"; exit 1; }
"$build/tools/bundle-build/bundle-build" --exports "$tmp/exports" --out "$tmp/data" >/dev/null
cat >"$tmp/menu.json" <<JSON
{"name": "Preview", "items": [{"name": "x", "directory": "$dir", "assetBundleName": "$bundle",
  "assetName": "$asset", "imgName": "preview"}], "groups": []}
JSON
"$build/tools/catalogue-pictures/catalogue-pictures" --menu "$tmp/menu.json" --data "$tmp/data" --out "$tmp/pictures" >/dev/null
cp "$tmp/pictures/preview.png" "$out"
if [ $# -gt 0 ]; then
  echo "note: --pose sets blend shapes only; the product's controller did not run (see the comment at the top)" >&2
fi
echo "$out"
