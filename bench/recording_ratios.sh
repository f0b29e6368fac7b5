#!/bin/sh
# Recording's cost beside writing nothing: for each scale and output, farm-bench runs the
# headless program with the output (A) and without (B) in turn, and prints the medians and
# the ratio A/B of the pairs. Usage:
#   bench/recording_ratios.sh BINARY [CPUS] [RUNS]
# CPUS: farm-bench's --pin list (default 3,4,...,14, twelve cores); RUNS: pairs (default 3).
# FRAMES, STARTS, SCALES and OUTPUTS override the defaults below.
set -eu
bin=$1
pin=${2:-3,4,5,6,7,8,9,10,11,12,13,14}
runs=${3:-3}
frames=${FRAMES:-240}
starts=${STARTS:-"10 150"}
scales=${SCALES:-"1 2 4"}
outputs=${OUTPUTS:-"png mp4 y4m"}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for start in $starts; do
  for scale in $scales; do
    for output in $outputs; do
      case $output in
        png) write="--capture $dir/png" ;;
        *) write="--video $dir/out.$output" ;;
      esac
      common="--headless --seed 1 --scale $scale --start $start --seek clock --frames $frames --quiet"
      echo "== start $start s, scale $scale, $output"
      farm-bench -n "$runs" --timeout 1800 --pin "$pin" --vs "$bin $common" -- \
        sh -c "rm -rf $dir/png $dir/out.*; exec $bin $common $write" 2>&1 |
        grep -E "wall s|A/B (cpu|wall)" || true
    done
  done
done
