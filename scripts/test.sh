#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build with warnings as errors,
# then an AddressSanitizer + UndefinedBehaviorSanitizer build, then a
# ThreadSanitizer build of the device and program tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON \
      -DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
# ThreadSanitizer over the device's drawing threads: the device's tests and
# the whole program's.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON \
      -DQUORVANE_TSAN=ON -DQUORVANE_BENCH=OFF
cmake --build build/tsan -j"$jobs" --target quorvane test_platform test_app
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -E '_NOT_BUILT$'
