#!/usr/bin/env bash
# Runs each libFuzzer target briefly from a seed corpus of the real inputs: the bundles and
# manifests the build publishes into its service folder, the version answer, the packaged
# catalogue and screens, the sample room and captured rooms. Builds the targets first (cmake preset "fuzz",
# clang); ./run.sh fuzz builds the whole preset before calling this.
#   fuzz/run.sh [seconds per target]      (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
targets=(bundle_reader fast_parse manifest json_records ar_room captured_room)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

seeds=build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "${targets[@]/#/$seeds/}"
# The bundles and manifests as the service publishes them: the fuzz tree's own when it was
# built whole, else the release tree's. v7/data/<folder>/Android/Android is a manifest,
# every other file beside it a bundle.
published=
for dir in build/fuzz/service build/release/service; do
  if [ -d "$dir/v7/data" ]; then published=$dir; break; fi
done
if [ -n "$published" ]; then
  while IFS= read -r -d '' f; do
    folder=$(basename "$(dirname "$(dirname "$f")")")
    if [ "$(basename "$f")" = Android ]; then
      cp "$f" "$seeds/manifest/$folder"
      cp "$f" "$seeds/json_records/manifest_$folder"
    else
      cp "$f" "$seeds/bundle_reader/${folder}_$(basename "$f")"
      cp "$f" "$seeds/fast_parse/${folder}_$(basename "$f")"
    fi
  done < <(find "$published/v7/data" -path '*/Android/*' -type f ! -name '.*' -print0)
  [ -f "$published/v7/index.json" ] && cp "$published/v7/index.json" "$seeds/json_records/version.json"
else
  echo "warning: no published bundles (build the release or fuzz preset whole); bundle and manifest seeds are missing"
fi
cp content/menu.json "$seeds/json_records/menu.json"
for f in content/screens/*.json; do cp "$f" "$seeds/json_records/screen_$(basename "$f")"; done
cp content/rooms/*.json "$seeds/ar_room/"
# The smaller captured rooms, when ./run.sh has installed them.
for f in office_small meeting_room; do
  src=tools/rooms/node_modules/@iwer/sem/captures/$f.json
  [ -f "$src" ] && cp "$src" "$seeds/captured_room/"
done
printf '%s' '{"spatialEntities": [{"uuid": "a", "semanticLabel_META": "FLOOR", "locatable_META": {"position": {"x": 0, "y": 0, "z": 0}, "orientation": {"x": 1, "y": 0, "z": 0, "w": 0}}, "bounded2D_META": {"offset": {"x": -1, "y": -1}, "extent": {"width": 2, "height": 2}}}]}' \
  >"$seeds/captured_room/small.json"

status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzz_$target: ${seconds}s from $(find "$seeds/$target" -type f | wc -l) seeds"
  # -rss_limit_mb: the readers' bounds must hold well below it.
  log=build/fuzz/$target.log
  if ASAN_OPTIONS=detect_leaks=1 "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus" "$seeds/$target" >"$log" 2>&1; then
    grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
  else
    tail -n 40 "$log"
    echo "fuzz_$target FAILED (log: $log)"
    status=1
  fi
done
exit $status
