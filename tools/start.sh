#!/usr/bin/env bash
# Builds the program (incrementally) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build
# build/ is shared with tools/test.sh: an optimised build must not stop on warnings it left on.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVM_BUILD_TESTS=OFF -DVM_WERROR=OFF >/dev/null
cmake --build build -j"$(nproc)" --target vellmoor-patcher
exec build/src/vellmoor-patcher
