#!/bin/sh
# Frames per second of the whole program, headless and unthrottled, for both
# phases at scales 1 to 4. Unthrottled, the demo clock runs on real time, so a
# run must last some seconds before the frames are typical of the phase (the
# phase-two network and its effects grow for a while): every long run is
# sized to last 6 to 10 s, so each covers about the same stretch of demo time, and
# start-up is taken out by subtracting a 10-frame run.
#   bench/frames/fps.sh BUILD_DIR [extra quorvane options, e.g. --threads 1]
set -e
build=${1:?usage: fps.sh BUILD_DIR [options]}
shift
program="$build/quorvane"
seconds() {
  start=$(date +%s.%N)
  "$program" --headless --unthrottled --quiet "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
printf '%-6s %5s %8s %8s %9s\n' phase scale frames seconds fps
for phase in one two; do
  for k in 1 2 3 4; do
    start=""
    [ $phase = two ] && start="--start 120"
    short=$(median3 $(seconds $start --scale $k --frames 10 "$@") $(seconds $start --scale $k --frames 10 "$@") \
                    $(seconds $start --scale $k --frames 10 "$@"))
    # Later phase-two frames are slower than the first ones, so the frame
    # count for a run of 6 to 10 s is found by bisection.
    lo=0
    hi=0
    n=40
    for i in 1 2 3 4 5 6 7 8; do
      t=$(seconds $start --scale $k --frames $n "$@")
      measured=$n
      if [ "$(echo "$t < 6" | bc)" = 1 ]; then
        lo=$n
        [ $hi = 0 ] && n=$((n * 4)) || n=$(((n + hi) / 2))
      elif [ "$(echo "$t > 10" | bc)" = 1 ]; then
        hi=$n
        n=$(((n + lo) / 2))
      else
        break
      fi
    done
    printf '%-6s %5d %8d %8.1f %9.1f\n' "$phase" "$k" "$measured" "$t" "$(echo "($measured - 10) / ($t - $short)" | bc -l)"
  done
done
