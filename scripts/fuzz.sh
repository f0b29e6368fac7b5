#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (or ThreadSanitizer with QUORVANE_FUZZ_TSAN=1) and
# runs each for a bounded time on its corpus.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# A long campaign: QUORVANE_FUZZ_JOBS=4 scripts/fuzz.sh 1800 device runs four
# workers on one shared corpus, each with a seed of its own (QUORVANE_FUZZ_SEED
# is the first; the default is a fresh one per run).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tex3df device clipper settings)
build="${QUORVANE_FUZZ_BUILD:-build/fuzz}"
sanitizer=(-DQUORVANE_SANITIZE=ON -DQUORVANE_TSAN=OFF)
if [ "${QUORVANE_FUZZ_TSAN:-0}" = 1 ]; then
  build="${QUORVANE_FUZZ_BUILD:-build/fuzz-tsan}"
  sanitizer=(-DQUORVANE_SANITIZE=OFF -DQUORVANE_TSAN=ON)
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/scripts/tsan-fuzz.supp}"
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=OFF \
  -DQUORVANE_FUZZ=ON "${sanitizer[@]}" -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j"${QUORVANE_FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz_seeds "${targets[@]/#/fuzz_}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  mkdir -p "$corpus" "$build/fuzz-findings/$t"
  cp -n "$build/fuzz-seeds/$t/"* "$corpus/" 2>/dev/null || true
  extra=()
  [ "$t" = tex3df ] && extra+=(-dict=fuzz/tex3df.dict)
  [ "$t" = settings ] && extra+=(-dict=fuzz/settings.dict)
  jobs="${QUORVANE_FUZZ_JOBS:-1}"
  first="${QUORVANE_FUZZ_SEED:-$(( (RANDOM << 15 | RANDOM) + 1 ))}"
  echo "fuzz_$t: ${seconds} s on $(ls "$corpus" | wc -l) inputs, $jobs job(s) from seed $first"
  # Each job is its own process with its own seed: libFuzzer's -jobs would pass
  # one -seed to all of them, and they would all try the same mutations.
  pids=()
  for ((j = 0; j < jobs; j++)); do
    log="$build/fuzz-$t.log"
    [ "$jobs" -gt 1 ] && log="$build/fuzz-$t.$j.log"
    "$build/fuzz/fuzz_$t" "$corpus" -seed=$((first + j)) -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$t/" "${extra[@]}" \
      2>"$log" &
    pids+=($!)
  done
  failed=0
  for ((j = 0; j < jobs; j++)); do
    log="$build/fuzz-$t.log"
    [ "$jobs" -gt 1 ] && log="$build/fuzz-$t.$j.log"
    if ! wait "${pids[$j]}"; then tail -60 "$log"; failed=1; fi
    grep -E "cov:" "$log" | tail -1
    # The rate per worker, whole run counted (the seed corpus read at the start included).
    awk -v t="fuzz_$t" -v s="$seconds" '/stat::number_of_executed_units/ { n = $2 }
      /stat::average_exec_per_sec/ { r = $2 }
      END { printf "%s: %d inputs in %d s, %d inputs/s\n", t, n, s, r }' "$log"
  done
  [ "$failed" = 0 ] || { echo "fuzz_$t found a fault"; exit 1; }
done
