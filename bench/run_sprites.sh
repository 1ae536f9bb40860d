#!/bin/sh
# Builds and runs bench_sprites under one Xvfb, installing LOVE 11 and Xvfb first when
# they are missing (Debian packages "love" and "xvfb"; needs root or sudo for that).
#   usage: bench/run_sprites.sh [build dir] [bench_sprites options]
#   (default build dir: build-bench beside this script's repo; options as in bench/sprites.cpp,
#   e.g. --driver software --counts 1000,5000 --loads 0,6 --no-love for a quick look)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build=$1
    shift
fi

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
exec xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/bench_sprites" "$@"
