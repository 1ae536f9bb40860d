#!/usr/bin/env bash
# Installs every Debian package the engine, its tests and benchmarks need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config git ca-certificates \
  libsdl2-dev libx11-dev libphysfs-dev libopenal-dev libmruby-dev mruby \
  libstb-dev libcjson-dev liblodepng-dev libmpg123-dev libexpat1-dev libcurl4-openssl-dev libfreetype-dev zlib1g-dev \
  clang libclang-rt-14-dev \
  libgtest-dev googletest \
  xvfb xauth xfonts-base xdotool x11-utils x11-apps fonts-dejavu-core python3 time \
  sox libsox-fmt-mp3 vorbis-tools mpg123 \
  chromium curl
# Node.js and npm for the browser tests: a machine that has them already (perhaps from
# another repository, whose nodejs conflicts with Debian's npm) keeps its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  $SUDO apt-get install -y --no-install-recommends nodejs npm
fi
# The browser tests drive chromium with playwright-core (never its own browser download).
(cd "$(dirname "$0")/../tests/browser" && npm install --no-audit --no-fund)
