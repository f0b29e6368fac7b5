#!/usr/bin/env bash
# Sets up, builds and runs the demo; arguments go to the program.
# With a display it opens the window. Without one it renders headless with the same
# arguments: --headless is added, and unless they name an output, PNGs every half
# second of demo time into out/; unless they name an end, it stops 150 s into the
# demo (or 30 s after --start, when that is later).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target quorvane
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/quorvane "$@"
fi

headless=0 output=0 end=0 every=0 start=0
previous=""
for arg in "$@"; do
  case "$arg" in
    -h|--help|--version|--print-config) exec build/release/quorvane "$@" ;;
    --headless|--headless=*) headless=1 ;;
    --capture|--capture=*|--video|--video=*) output=1 ;;
    --seconds|--seconds=*|--frames|--frames=*) end=1 ;;
    --every|--every=*|--every-seconds|--every-seconds=*) every=1 ;;
    --start=*) start="${arg#--start=}" ;;
  esac
  if [ "$previous" = --start ]; then start="$arg"; fi
  previous="$arg"
done
added=()
if [ "$headless" = 0 ]; then added+=(--headless); fi
if [ "$output" = 0 ]; then
  added+=(--capture out)
  if [ "$every" = 0 ]; then added+=(--every-seconds 0.5); fi
fi
if [ "$end" = 0 ]; then
  added+=(--seconds "$(awk -v s="$start" 'BEGIN { e = s + 30; print (e > 150 ? e : 150) }')")
fi
echo "No display found: rendering headless with ${added[*]}"
status=0
build/release/quorvane "$@" "${added[@]}" || status=$?
if [ "$output" = 0 ] && [ "$status" = 0 ]; then echo "Frames written to $(pwd)/out/"; fi
exit "$status"
