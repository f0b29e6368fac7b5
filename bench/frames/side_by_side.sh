#!/bin/sh
# The speed comparison of the README: records the three frames once (seed 7:
# phase one at 10 s, phase two at 150 s and 300 s, on the virtual clock, so
# every machine records the same calls), then draws them side by side.
#   bench/frames/side_by_side.sh BUILD_DIR [quorvane_side_by_side options]
set -e
build=${1:?usage: side_by_side.sh BUILD_DIR [options]}
shift
frames="$build/frames"
record="$build/bench/frames/quorvane_record"
mkdir -p "$frames"
[ -f "$frames/seed7-10.qvf" ] || "$record" --seed 7 --record-at 10 --record-prefix "$frames/seed7"
if [ ! -f "$frames/seed7-150.qvf" ] || [ ! -f "$frames/seed7-300.qvf" ]; then
  "$record" --seed 7 --record-at 150 --record-at 300 --record-prefix "$frames/seed7"
fi
exec "$build/bench/frames/quorvane_side_by_side" "$@" \
  "$frames/seed7-10.qvf" "$frames/seed7-150.qvf" "$frames/seed7-300.qvf"
