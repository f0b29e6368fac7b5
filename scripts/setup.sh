#!/usr/bin/env bash
# Installs everything the build, the tests and the program need (Debian 12).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(build-essential cmake pkg-config libsdl2-dev libpng-dev libfreetype-dev
          fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool
          libcli11-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
          desktop-file-utils man-db groff-base dpkg-dev file xdg-user-dirs
          libegl-dev libgl-dev libopengl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgbm1
          clang libclang-rt-14-dev twm openbox x11-utils x11-apps imagemagick lintian appstream
          emscripten chromium nodejs libwayland-dev weston)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The browser page's tests install their driver with npm, which Debian's own
# nodejs leaves to a package of its own (other builds of nodejs carry it).
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
