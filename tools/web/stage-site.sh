#!/usr/bin/env bash
# Stages the web app for serving: each file the linker wrote gets its content hash in its
# name (so the service may let browsers keep it for a year), and the page and the service
# worker name those files.
#
#   tools/web/stage-site.sh LINK_DIR PAGE_DIR OUT_DIR [SINGLE_LINK_DIR]
#
# SINGLE_LINK_DIR holds the single-threaded module (shadeview-single.*), which the page loads
# where it is not cross-origin isolated; without it (or when it is not built) the page says
# that it needs isolation.
set -euo pipefail
link=$1 page=$2 out=$3 single=${4:-}
mkdir -p "$out"
rm -f "$out"/shadeview*.js "$out"/shadeview*.wasm "$out"/shadeview*.data
declare -A names
sources=()
for f in shadeview.js shadeview.wasm shadeview.data shadeview.worker.js; do sources+=("$link/$f"); done
if [ -n "$single" ] && [ -f "$single/shadeview-single.js" ]; then
  for f in shadeview-single.js shadeview-single.wasm shadeview-single.data; do sources+=("$single/$f"); done
else
  for f in shadeview-single.js shadeview-single.wasm shadeview-single.data; do names[$f]=; done
fi
for src in "${sources[@]}"; do
  f=${src##*/}
  hash=$(sha256sum "$src" | cut -c1-12)
  case $f in
    *.worker.js) name="shadeview.worker.$hash.js" ;;
    *) name="${f%.*}.$hash.${f##*.}" ;;
  esac
  cp "$src" "$out/$name"
  names[$f]=$name
done
version=$(cat "${sources[@]}" | sha256sum | cut -c1-12)
for p in index.html sw.js; do
  sed -e "s|@SHADEVIEW_JS@|${names[shadeview.js]}|g" -e "s|@SHADEVIEW_WASM@|${names[shadeview.wasm]}|g" \
      -e "s|@SHADEVIEW_DATA@|${names[shadeview.data]}|g" -e "s|@SHADEVIEW_WORKER_JS@|${names[shadeview.worker.js]}|g" \
      -e "s|@SINGLE_JS@|${names[shadeview-single.js]}|g" -e "s|@SINGLE_WASM@|${names[shadeview-single.wasm]}|g" \
      -e "s|@SINGLE_DATA@|${names[shadeview-single.data]}|g" \
      -e "s|@SITE_VERSION@|$version|g" "$page/$p" >"$out/$p.tmp"
  mv "$out/$p.tmp" "$out/$p"
done
