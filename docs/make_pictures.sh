#!/bin/sh
# Redraws the README's pictures from a release build: the venetian blind open and closed, and
# the demo's contact sheet of the whole catalogue.
set -e
here=$(cd "$(dirname "$0")" && pwd)
bin="$here/../build/release/apps/shadeview/shadeview"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$bin" run --script "$here/venetian_blind.txt" --data "$work/data" >/dev/null)
python3 "$here/side_by_side.py" "$here/venetian_blind.png" 390 100 940 590 \
  "$work/venetian_open.png" "$work/venetian_closed.png"
echo "wrote $here/venetian_blind.png"
"$bin" demo --headless --data "$work/demo-data" --out "$work/demo.png" >/dev/null
cp "$work/tour/contact_sheet.png" "$here/contact_sheet.png"
echo "wrote $here/contact_sheet.png"
# The tour of a captured room: a blind fitted to the living room's large window, an awning beside it.
mkdir -p "$here/living_room"
(cd "$here/living_room" && "$bin" run --room living_room --script "$here/../content/scripts/living_room_tour.txt" \
  --data "$work/room-data" >/dev/null)
echo "wrote $here/living_room/*.png"
