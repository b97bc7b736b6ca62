#!/usr/bin/env bash
# The sphere grid spheres.py writes passes the Khronos validator without errors or warnings.
# Exits 77 (skipped) when the validator is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
validator="$here/../validator"
[ -d "$validator/node_modules/gltf-validator" ] && command -v node >/dev/null || exit 77
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 "$here/spheres.py" "$tmp/spheres.glb"
node "$validator/validate.js" "$tmp/spheres.glb" >"$tmp/report.json"
/usr/bin/python3 - "$tmp/report.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))[0]
if r["errors"] or r["warnings"]:
    sys.exit(json.dumps(r["issues"], indent=1))
PY
