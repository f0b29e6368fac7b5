#!/usr/bin/env bash
# Builds the demo as a web page and serves it on 127.0.0.1.
#   scripts/web.sh [--no-serve] [--port N] [--out DIR] [--no-install]
# The site is static files in build/web/site (DIR/site): the page, its script, and the
# program built twice (with drawing threads for pages that are cross-origin
# isolated, on one thread for others). Any web server can host them; the
# threads need the two headers the server here sends (README, "In a browser").
set -euo pipefail
cd "$(dirname "$0")/.."
serve=1
port=8000
out=build/web
install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-serve) serve=0 ;;
    --port) port="${2:?--port needs a number}"; shift ;;
    --out) out="${2:?--out needs a folder}"; shift ;;
    --no-install) install=0 ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "web.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

# The packages: the desktop program's, with emscripten and Node.js with npm.
if [ "$install" = 1 ]; then scripts/setup.sh --web; fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# The browser driver the tests use, kept under build/ and never with a browser
# of its own: the tests run the installed Chromium.
if [ ! -f "$out/driver"/node_modules/puppeteer-core/package.json ]; then
  mkdir -p "$out/driver"
  [ -f "$out/driver/package.json" ] || echo '{"private": true}' > "$out/driver/package.json"
  PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$out/driver" --no-audit --no-fund \
    --loglevel=error puppeteer-core@22.15.0
fi

jobs="$(nproc)"
# The art is drawn by the native art generator, as for the desktop program.
cmake -S . -B "$out/native" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
      -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$out/native" -j"$jobs" --target qv_resources
# emscripten's tools look for Debian's JavaScript modules (acorn) here.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S platform/web -B "$out/wasm" -DCMAKE_BUILD_TYPE=Release \
        -DQUORVANE_WERROR=ON -DQV_ART_DIR="$out/native/generated/art" \
        -DQV_SITE_DIR="$out/site" >/dev/null
cmake --build "$out/wasm" -j"$jobs"
echo "The page is in $out/site/"
if [ "$serve" = 1 ]; then
  exec node platform/web/serve.js "$out/site" "$port"
fi
