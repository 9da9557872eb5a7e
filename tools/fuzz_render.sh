#!/usr/bin/env bash
# Fuzzes the renderer's triangle and rectangle fills with libFuzzer (clang, ASan + UBSan): every
# processor level must write the scalar words and stay inside the canvas and the texture.
# Usage: tools/fuzz_render.sh [seconds, default 60] [extra libFuzzer options...]; VM_FUZZ_OUT
# names the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

out=${VM_FUZZ_OUT:-build-fuzz}
objects="$out/render_objects"
mkdir -p "$objects"
flags=(-std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I src)
# Each level file with its own target flags, as in the real build.
for source in src/render/*.cpp; do
    case "$source" in
        *_sse41.cpp) level=(-msse4.1) ;;
        *_avx2.cpp) level=(-mavx2) ;;
        *) level=() ;;
    esac
    clang++ "${flags[@]}" "${level[@]}" -c "$source" -o "$objects/$(basename "$source" .cpp).o"
done
clang++ "${flags[@]}" -fsanitize=fuzzer tests/fuzz/render_kernels_fuzz.cpp "$objects"/*.o \
    -o "$out/render_kernels_fuzz"

corpus="$out/render_corpus"
mkdir -p "$corpus"
"$out/render_kernels_fuzz" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -max_len=256 -timeout=10 -artifact_prefix="$out/" "$@" "$corpus"
