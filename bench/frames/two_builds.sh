#!/bin/sh
# Two builds' side-by-side programs taken in turn, one run each per round,
# on the same recorded frames; prints for each frame and scale the median
# over the rounds of each build's device time and its ratio to llvmpipe
# (the run's median device time over its median llvmpipe time), so a change
# is measured against the build before it under the same load.
#   bench/frames/two_builds.sh OLD_PROGRAM NEW_PROGRAM ROUNDS FRAMES_DIR [side-by-side options]
set -e
old=${1:?usage: two_builds.sh OLD_PROGRAM NEW_PROGRAM ROUNDS FRAMES_DIR [options]}
new=${2:?}
rounds=${3:?}
frames=${4:?}
shift 4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
r=0
while [ "$r" -lt "$rounds" ]; do
  # The build that goes first changes every round.
  if [ $((r % 2)) -eq 0 ]; then order="old new"; else order="new old"; fi
  for which in $order; do
    if [ "$which" = old ]; then prog=$old; else prog=$new; fi
    "$prog" "$@" "$frames/seed7-10.qvf" "$frames/seed7-150.qvf" "$frames/seed7-300.qvf" |
      awk -v w="$which" '$4 ~ /^llvmpipe-1$/ { print w, $1, $2, $5, $5 / $6 }' >>"$out/all"
  done
  r=$((r + 1))
  echo "round $r of $rounds" >&2
done
sort -k2,2 -k3,3n "$out/all" | awk '
  function med(s,   n, a, i, j, t) {
    n = split(s, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { k = $2 " " $3; ms[$1, k] = ms[$1, k] " " $4; rs[$1, k] = rs[$1, k] " " $5; if (!(k in seen)) { seen[k] = 1; keys[++nk] = k } }
  END {
    printf "%-12s %5s %10s %9s %10s %9s %12s\n", "frame", "scale", "old ms", "old ratio", "new ms", "new ratio", "new / old"
    for (i = 1; i <= nk; i++) {
      k = keys[i]; split(k, f, " ")
      om = med(ms["old", k]); orr = med(rs["old", k]); nm = med(ms["new", k]); nr = med(rs["new", k])
      printf "%-12s %5s %10.2f %9.3f %10.2f %9.3f %12.2f\n", f[1], f[2], om, orr, nm, nr, nr / orr
    }
  }'
