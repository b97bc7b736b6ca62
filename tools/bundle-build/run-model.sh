#!/bin/sh
# Runs one model script headless: run-model.sh BLENDER SCRIPT OUT.glb LOG
# Blender's output goes to LOG and is shown only when the script fails. A script that runs
# through but writes no export fails here, naming itself, instead of two steps later when its
# bundle is missing from the folder.
blender=$1 script=$2 out=$3 log=$4
mkdir -p "$(dirname "$out")" || exit 1
# An export left from an earlier run must not pass for this one's.
rm -f "$out"
if ! "$blender" -b --factory-startup --python-exit-code 1 --python "$script" -- --out "$out" >"$log" 2>&1; then
  cat "$log"
  rm -f "$out"
  echo "$script: the model script failed (Blender's output above)" >&2
  exit 1
fi
if [ ! -s "$out" ]; then
  echo "$script: the model script wrote no export to $out (a model script ends with svmodel's export())" >&2
  exit 1
fi
