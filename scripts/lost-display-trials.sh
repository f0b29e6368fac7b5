#!/usr/bin/env bash
# The X server killed at a random moment of a window run's first 0.4 s, many
# times over: every run must end with the lost-display message and exit code 3
# (or, killed before the program reached the server, with its "no display"
# message; or normally, had the run already ended). A crash, Xlib's own exit 1
# or a hang is a failure.
#
#   scripts/lost-display-trials.sh [BINARY] [TRIES_A_CASE] [CASE]
#
# BINARY defaults to build/dev/quorvane, TRIES_A_CASE to 18: the five cases
# (software and GL, each with and without a window manager, and the software
# device just after a restart key) make 90 tries; CASE (1 to 5) runs one of them
# alone. Needs Xvfb, xdotool and twm.
# Prints one line a case and a summary; exits 1 when any try failed.
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/dev/quorvane}"
tries="${2:-18}"
only="${3:-0}"
for tool in Xvfb xdotool twm; do
  command -v "$tool" >/dev/null || { echo "lost-display-trials: needs $tool" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "lost-display-trials: no program at $binary" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A fixed seed: the same moments each time the script runs.
RANDOM=28

server=0
display=""
manager=0
startServer() {
  local pipe="$work/displayfd"
  rm -f "$pipe"
  mkfifo "$pipe"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$pipe" >/dev/null 2>&1 &
  server=$!
  read -r number <"$pipe"
  display=":$number"
  manager=0
  if [ "$1" = twm ]; then
    printf 'RandomPlacement\nNoTitle\nNoGrabServer\n' >"$work/twmrc"
    twm -display "$display" -f "$work/twmrc" >/dev/null 2>&1 &
    manager=$!
  fi
}

stopServer() {
  kill -9 "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  [ "$manager" -gt 0 ] && { kill -9 "$manager" 2>/dev/null; wait "$manager" 2>/dev/null; }
  rm -f "/tmp/.X${display#:}-lock" "/tmp/.X11-unix/X${display#:}"
}

# One try: the case's run, the server killed `delay` seconds in; prints the outcome's word.
try() {
  local renderer="$1" manager_kind="$2" restart="$3" delay="$4"
  startServer "$manager_kind"
  local state="$work/state"
  rm -rf "$state" "$work/err"
  mkdir -p "$state"
  DISPLAY="$display" XDG_STATE_HOME="$state" timeout -s KILL 60 "$binary" --renderer "$renderer" \
    --window 640x480 --seconds 20 >/dev/null 2>"$work/err" &
  local pid=$!
  if [ "$restart" = yes ]; then
    # The restart key goes through the same start again: the moments counted from it.
    local window
    window="$(DISPLAY="$display" timeout 20 xdotool search --sync --onlyvisible --class quorvane 2>/dev/null | head -1)"
    DISPLAY="$display" xdotool key --window "$window" Home >/dev/null 2>&1
  fi
  sleep "$delay"
  stopServer
  wait "$pid"
  local code=$?
  local text
  text="$(cat "$work/err")"
  if [ "$code" -eq 3 ] && grep -q "quorvane: lost the display $display" <<<"$text"; then
    echo lost
  elif [ "$code" -eq 255 ] && grep -q "no display to open a window on" <<<"$text"; then
    echo unreached
  elif [ "$code" -eq 0 ]; then
    echo ended
  else
    echo "FAILED code $code after ${delay}s: $(tr '\n' ' ' <<<"$text" | cut -c1-300)" >&2
    echo failed
  fi
}

total_failed=0
number=0
for trial in "software twm no" "software none no" "gl twm no" "gl none no" "software twm yes"; do
  number=$((number + 1))
  [ "$only" -ne 0 ] && [ "$only" -ne "$number" ] && continue
  read -r renderer manager_kind restart <<<"$trial"
  lost=0 unreached=0 ended=0 failed=0
  for ((i = 0; i < tries; i++)); do
    delay="$(printf '0.%03d' $((RANDOM % 400)))"
    case "$(try "$renderer" "$manager_kind" "$restart" "$delay")" in
      lost) lost=$((lost + 1)) ;;
      unreached) unreached=$((unreached + 1)) ;;
      ended) ended=$((ended + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
  done
  line="$renderer, window manager: $manager_kind, after a restart key: $restart: $tries tries, $lost lost-display ends, $unreached before the server was reached, $ended normal ends, $failed failed"
  echo "$line"
  total_failed=$((total_failed + failed))
done
echo "failed tries: $total_failed"
[ "$total_failed" -eq 0 ]
