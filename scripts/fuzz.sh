#!/usr/bin/env bash
# Fuzzes the parsers of outside input: builds the fuzz targets with clang into
# build-fuzz/ (engine instrumented, address and undefined-behaviour sanitizers), then
# runs each target for SECONDS (default 60) on a copy of its seed corpus
# (tests/fuzz/corpus/<target>/). Fails when any target finds a crash; the input that
# crashed is kept in build-fuzz/fuzz-artifacts/<target>/ and the target's output in
# build-fuzz/fuzz-logs/<target>.log.
#
#   scripts/fuzz.sh [SECONDS] [--merge] [TARGET...]
#
# --merge adds the inputs that reached new code to the seed corpus in the source tree
# (minimised by libFuzzer's merge). Replay one input: build-fuzz/tests/fuzz/<target> FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
merge=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    ''|*[!0-9]*) targets+=("$arg") ;;
    *) seconds="$arg" ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_cvars fuzz_metadata fuzz_png fuzz_ttf fuzz_scene fuzz_state fuzz_json fuzz_xml)

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZV_SANITIZE=fuzzer-no-link,address,undefined,float-cast-overflow \
  -DQZV_BUILD_FUZZ=ON -DQZV_BUILD_TESTS=OFF -DQZV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Every run starts from the committed seeds; the targets' scratch directories go to tmp/.
rm -rf "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs" "$build/tmp"
mkdir -p "$build/fuzz-logs" "$build/tmp"
export TMPDIR="$PWD/$build/tmp"
# A single allocation past 256 MiB fails, as it may on a player's machine, instead of
# stopping the run (or taking seconds): SDL's software renderer makes a surface the size
# of a flipped or rotated sprite's whole destination (up to 2^24 pixels wide), and an
# image header may claim a gigabyte of pixels.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=256
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/fuzz/ubsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp"

failed=()
for target in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/$target"
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds"/* "$corpus"/
  status=0
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "$target: FAILED (exit $status) after ${runs:-?} runs; input kept in $artifacts/"
    grep -E -m1 -A30 "^==[0-9]+==ERROR|runtime error:|fuzz harness:|^ERROR: libFuzzer" "$log" || tail -n 30 "$log"
  else
    echo "$target: ${runs:-?} runs in ${seconds}s, $(ls "$corpus" | wc -l) inputs in its corpus, no crash"
  fi
  if [ "$merge" -eq 1 ] && [ "$status" -eq 0 ]; then
    "$build/tests/fuzz/$target" -merge=1 -max_len=8192 "$seeds" "$corpus" >>"$log" 2>&1
    echo "$target: seed corpus now $(ls "$seeds" | wc -l) inputs"
  fi
done
rm -rf "$build/tmp"

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found crashes in: ${failed[*]}"
  exit 1
fi
echo "Fuzzing: ${#targets[@]} targets, ${seconds}s each, no crash"
