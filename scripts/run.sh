#!/usr/bin/env bash
# Sets up, builds and runs the demo. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target quorvane
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ $# -gt 0 ]; then
  exec build/release/quorvane "$@"
fi
echo "No display found: rendering 150 s of demo time headless into out/ (a PNG every half second)."
build/release/quorvane --headless --seconds 150 --capture out --every-seconds 0.5
echo "Frames written to $(pwd)/out/"
