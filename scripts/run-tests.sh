#!/usr/bin/env bash
# Runs every test: host units and the end-to-end tests that start the real executable
# in a window; then the whole suite again built with the address and undefined-behaviour
# sanitizers (build-asan/); then the thread checks: the games that drive both threads
# hardest, on an executable built with the thread sanitizer (build-tsan/). Without a
# display, a private Xvfb server is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi
echo "Running tests on X display ${DISPLAY}"
ctest --test-dir build --output-on-failure -j2 "$@"

echo "Memory and undefined-behaviour checks: the whole suite, sanitized"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZV_SANITIZE=address,undefined,float-cast-overflow -DQZV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
# Leaks are checked too, with suppressions for third-party libraries only. The OpenGL
# driver is preloaded so it stays loaded until the leak check at exit: the GL library
# unloads it at shutdown, which turns the driver's still-referenced caches into
# nameless "leaks". The Wayland client library, loaded to look for a Wayland session
# and unloaded when there is none, stays loaded for the same reason. Any undefined
# behaviour stops the run.
LD_PRELOAD="$(ls /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/x86_64-linux-gnu/libwayland-client.so.0 2>/dev/null | tr '\n' ' ' || true)" \
ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp" \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QZV_TIMING_SCALE=3 \
  ctest --test-dir build-asan --output-on-failure -j2 "$@"

echo "Thread checks: the executable built with the thread sanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZV_SANITIZE=thread -DQZV_BUILD_TESTS=OFF >/dev/null
cmake --build build-tsan --target quartzvale -j"$(nproc)"
(cd tests/e2e &&
  TSAN_OPTIONS="suppressions=$PWD/../sanitizers/tsan.supp" QZV_BINARY="$PWD/../../build-tsan/quartzvale" \
  QZV_FIXTURES="$PWD/../fixtures" python3 -m unittest test_threads test_loop test_window test_render test_measure test_startup)

echo "Fuzzing: a few seconds on each parser of outside input (build-fuzz/, clang)"
scripts/fuzz.sh 5
