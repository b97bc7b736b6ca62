#!/usr/bin/env bash
# Stages the web app for serving: each file the linker wrote gets its content hash in its
# name (so the service may let browsers keep it for a year), and the page and the service
# worker name those files.
#
#   tools/web/stage-site.sh LINK_DIR PAGE_DIR OUT_DIR
set -euo pipefail
link=$1 page=$2 out=$3
mkdir -p "$out"
rm -f "$out"/shadeview.*.js "$out"/shadeview.*.wasm "$out"/shadeview.*.data
declare -A names
for f in shadeview.js shadeview.wasm shadeview.data shadeview.worker.js; do
  hash=$(sha256sum "$link/$f" | cut -c1-12)
  case $f in
    *.worker.js) name="shadeview.worker.$hash.js" ;;
    *) name="${f%.*}.$hash.${f##*.}" ;;
  esac
  cp "$link/$f" "$out/$name"
  names[$f]=$name
done
version=$(cat "$link"/shadeview.js "$link"/shadeview.wasm "$link"/shadeview.data | sha256sum | cut -c1-12)
for p in index.html sw.js; do
  sed -e "s|@SHADEVIEW_JS@|${names[shadeview.js]}|g" -e "s|@SHADEVIEW_WASM@|${names[shadeview.wasm]}|g" \
      -e "s|@SHADEVIEW_DATA@|${names[shadeview.data]}|g" -e "s|@SHADEVIEW_WORKER_JS@|${names[shadeview.worker.js]}|g" \
      -e "s|@SITE_VERSION@|$version|g" "$page/$p" >"$out/$p.tmp"
  mv "$out/$p.tmp" "$out/$p"
done
