#!/usr/bin/env bash
# What scripts/setup.sh installs on a fresh Debian 12 system: the count of packages
# and their installed size, for the program alone, with the browser page, and with
# the tests (each list holds the one before).
#   scripts/install-size.sh [--markdown]
# A fresh system is taken to hold Debian's required packages and what they depend on,
# as a minimal image does. apt resolves each list against that state (with the
# Recommends that setup.sh's apt-get install brings in), by simulation: nothing is
# installed and no root is needed, only apt's package lists (apt-get update).
set -euo pipefail
cd "$(dirname "$0")/.."
markdown=0
if [ "${1:-}" = --markdown ]; then markdown=1; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The packages apt would install into the state `status`, one "name version arch" a line.
simulate() {
  local status="$1"; shift
  apt-get -s -qq -o Dir::State::status="$status" -o Debug::NoLocking=1 "$@" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*\[\([^]]*\)\]).*$/\1 \2 \3/p'
}

# The listed packages' fields from apt's lists, one stanza each.
fields() {
  local name version arch wanted=()
  while read -r name version arch; do wanted+=("$name:$arch=$version"); done
  if [ ${#wanted[@]} -gt 0 ]; then apt-cache show --no-all-versions "${wanted[@]}" 2>/dev/null; fi
}

: >"$work/empty"
required="$(apt-cache dumpavail | awk -v RS= '/\nPriority: required\n/ || /\nEssential: yes\n/' |
            sed -n 's/^Package: //p' | sort -u)"
# shellcheck disable=SC2086
simulate "$work/empty" --no-install-recommends install $required >"$work/base.list"
# The base as installed: its fields (dependencies, what it provides), each marked so.
fields <"$work/base.list" | sed 's/^Package: .*/&\nStatus: install ok installed/' >"$work/status"

if [ "$markdown" = 1 ]; then printf '| Command | Packages | Installed size |\n|---|---|---|\n'; fi
for level in run web test; do
  flag=""
  if [ "$level" != run ]; then flag="--$level"; fi
  mapfile -t packages < <(scripts/setup.sh $flag --list)
  simulate "$work/status" install "${packages[@]}" >"$work/$level.list"
  count="$(wc -l <"$work/$level.list")"
  kb="$(fields <"$work/$level.list" | awk '/^Installed-Size:/ { kb += $2 } END { print kb + 0 }')"
  mb=$(( (kb + 512) / 1024 ))
  if [ "$markdown" = 1 ]; then
    printf '| %s | %d | %d MB |\n' "scripts/setup.sh${flag:+ $flag}" "$count" "$mb"
  else
    printf '%-24s %4d packages %6d MB installed\n' "scripts/setup.sh${flag:+ $flag}" "$count" "$mb"
  fi
done
base_count="$(wc -l <"$work/base.list")"
echo "(on a base of $base_count required packages; apt's lists as of $(date -r /var/lib/apt/lists +%F))"
