#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build with warnings as errors,
# then an AddressSanitizer + UndefinedBehaviorSanitizer build, then a
# ThreadSanitizer build of the device, effect and program tests, then a short
# run of each fuzz target under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase's wall time, and the total at the end.
phase_wall=$SECONDS
phase() {
  printf '== %s: %d s\n' "$1" $((SECONDS - phase_wall))
  phase_wall=$SECONDS
}
scripts/setup.sh --test
jobs="$(nproc)"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON
cmake --build build/test -j"$jobs"
phase "normal build"
ctest --test-dir build/test --output-on-failure -j"$jobs"
phase "normal tests"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON \
      -DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF
cmake --build build/sanitize -j"$jobs"
phase "AddressSanitizer build"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
phase "AddressSanitizer tests"
# ThreadSanitizer over the device's drawing threads: the device's tests and
# the whole program's.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON \
      -DQUORVANE_TSAN=ON -DQUORVANE_BENCH=OFF
cmake --build build/tsan -j"$jobs" --target quorvane test_platform test_app test_effects
phase "ThreadSanitizer build"
# What this build is for is the threads: the device's drawing threads (its own tests, the
# pipeline's, the program's headless runs at a few thread counts, the pause that holds a
# frame), the recorder's and the video writer's. Left to the two builds above:
# - the tests of real windows under Xvfb (and weston): their waits for a window, sized
#   for a normal build, are too short for this one, and the drawing threads they would
#   add are the headless runs' own;
# - the seek's comparisons with runs from 0 (many minutes of drawing here);
# - what runs no thread of the program's beside another: the GL device against the
#   software one, the package, the video containers' and GIF recipes' decoding, the
#   desktop-mode and fitting tests, the effects' soak, the README's commands;
# - the recordings killed at five depths and the full disk: what they check is what the
#   files hold after the end (the recorder's threads run in the other recording tests),
#   and at this build's speed they took more than seven of this phase's minutes on two cores;
# - the same runs again: every thread count at scale three (the pipeline's table has
#   scale three), the digests at one and two threads and the seeded runs' digests (the
#   digests at three, seven and sixteen threads are kept). A parameterised test's name
#   ends in its parameter ("  # GetParam() = ..."), hence the spaces in those patterns.
# Measured on two cores, the tests left out took 23 of this phase's 27 minutes.
tsan_skip=(
  '_NOT_BUILT$' 'RealWindow' '^RestartWindow\.' '^Window\.' '^GlWindow\.' '^Wayland\.'
  '^Install\.' 'SeekMatchesRunFromZero' '^GlCompare\.' '^HostRecord\.EachContainerDecodes'
  '^HostRecord\.ReadmeGifRecipes' '^Readme\.' '^HostFit\.' 'OutputBoard\.|^StandaloneBoard\.'
  '^EffectSoakTest\.' '^Threads/ThreadsAtScaleThree\.' 'ThreadsDigest.*_threads_(1|2) '
  'ThreadsDigest.*phase_two_threads_(3|16) ' 'ThreadsDigest.*phase_one_threads_7 '
  '^Program\.SeededRunsMatchTheRecordedDigests$' '^Program\.SameSeedSameFrames$'
  '^HostRecord\.KilledRecordings' '^HostRecord\.AFullDisk'
)
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -E "$(IFS='|'; echo "${tsan_skip[*]}")"
phase "ThreadSanitizer tests"
# A minute of each fuzz target on its corpus (AddressSanitizer and
# UndefinedBehaviorSanitizer), and the device's under ThreadSanitizer.
scripts/fuzz.sh 60
QUORVANE_FUZZ_TSAN=1 scripts/fuzz.sh 45 device
phase "fuzzing"
printf '== all: %d s\n' "$SECONDS"
