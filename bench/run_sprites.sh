#!/bin/sh
# Builds and runs bench_sprites under one Xvfb, installing LOVE 11 and Xvfb first when
# they are missing (Debian packages "love" and "xvfb"; needs root or sudo for that).
#   usage: bench/run_sprites.sh [build dir]   (default: build-bench beside this script's repo)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}

missing=""
command -v love >/dev/null 2>&1 || missing="$missing love"
command -v xvfb-run >/dev/null 2>&1 || missing="$missing xvfb"
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi

[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -G Ninja
cmake --build "$build" --target bench_sprites -j1
exec xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/bench_sprites"
