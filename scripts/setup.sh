#!/usr/bin/env bash
# Installs the Debian 12 packages the program needs, through sudo when not root.
#   scripts/setup.sh           what building and running the program needs
#   scripts/setup.sh --web     that and what building the browser page needs
#   scripts/setup.sh --test    all of that and what the tests, benchmarks and fuzzing need
#   scripts/setup.sh --list    prints the packages instead (with --web or --test: theirs)
# scripts/install-size.sh reads the lists with --list to say what each costs.
set -euo pipefail
level="run"
list=0
for arg in "$@"; do
  case "$arg" in
    --web) [ "$level" = test ] || level="web" ;;
    --test) level="test" ;;
    --list) list=1 ;;
    -h|--help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "setup.sh: unknown argument $arg (see --help)" >&2; exit 2 ;;
  esac
done

# Building and running: the compiler and CMake, the window, pictures, fonts for the
# art drawn at build time, the command line, the video writer's libraries, and the
# GL renderer's EGL and OpenGL with Mesa's drivers.
RUN=(build-essential cmake pkg-config libsdl2-dev libpng-dev libfreetype-dev
     fonts-dejavu-core libcli11-dev libavformat-dev libavcodec-dev libswscale-dev
     libavutil-dev libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
     libgbm1 libwayland-dev xdg-user-dirs)
# The browser page: the WebAssembly compiler, and Node.js for its tools, the
# local server and the page's test driver (npm is a package of its own in Debian).
WEB=(emscripten nodejs npm)
# The tests: GoogleTest and Google Benchmark, X servers, window managers and a
# compositor for the real windows, ffmpeg to decode the videos, the desktop's and
# Debian's checkers, clang for the fuzzers, and Chromium for the page.
TEST=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool twm openbox x11-utils
      x11-apps weston ffmpeg imagemagick desktop-file-utils man-db groff-base dpkg-dev
      file lintian appstream libgles-dev clang libclang-rt-14-dev chromium)

PACKAGES=("${RUN[@]}")
if [ "$level" != run ]; then PACKAGES+=("${WEB[@]}"); fi
if [ "$level" = test ]; then PACKAGES+=("${TEST[@]}"); fi
if [ "$list" = 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${PACKAGES[@]}"; do
  # Builds of nodejs from elsewhere carry their own npm, which Debian's would clash with.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
