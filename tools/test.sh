#!/usr/bin/env bash
# Builds everything (incrementally) and runs every test: once in a normal build with warnings as
# errors, once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
jobs=$(nproc)

# tools/start.sh shares build/ and leaves a release build without tests in its cache.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_WERROR=ON -DVM_BUILD_BENCH=ON \
    -DVM_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"

cmake -S . -B build-asan -DVM_WERROR=ON -DVM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs"

# A minute of fuzzing of the VCDIFF decoder, seeded with real xdelta3 patches.
tools/fuzz.sh 60

# Half a minute of fuzzing of the renderer's fills: every level must write the scalar words.
VM_FUZZ_OUT=build-fuzz-render tools/fuzz_render.sh 30
