#!/usr/bin/env bash
# Fuzzes the VCDIFF decoder with libFuzzer (clang, ASan + UBSan), seeded with patches that the
# real xdelta3 writes with every secondary kind, made here at run time.
# Usage: tools/fuzz.sh [seconds, default 60] [extra libFuzzer options...]; VM_FUZZ_OUT names the
# build folder (default build-fuzz), so that two runs can go side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

out=${VM_FUZZ_OUT:-build-fuzz}
mkdir -p "$out"
clang -std=gnu11 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I src/engine/native tests/fuzz/vcdiff_fuzz.c src/engine/native/*.c -llzma \
    -o "$out/vcdiff_fuzz"

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
VM_FUZZ_WRITE_SOURCE="$seeds/source" "$out/vcdiff_fuzz"
# Targets edited from the source: a copy with changes, one with a moved block, one unrelated.
python3 - "$seeds" <<'PY'
import os, random, sys
d = sys.argv[1]
src = open(os.path.join(d, "source"), "rb").read()
r = random.Random(4)
a = bytearray(src)
for i in range(0, len(a), 700):
    a[i] = r.randrange(256)
open(os.path.join(d, "t1"), "wb").write(bytes(a[:15000]) + b"etaoin " * 300 + bytes(a[15000:]))
open(os.path.join(d, "t2"), "wb").write(src[12000:] + src[:12000] + bytes(40))
open(os.path.join(d, "t3"), "wb").write(bytes(r.choice(b"shrdlu ") for _ in range(9000)))
PY
n=0
for target in t1 t2 t3; do
    for kind in none djw fgk lzma; do
        for opts in "-9" "-1 -W 16384"; do
            n=$((n + 1))
            # shellcheck disable=SC2086
            xdelta3 -e -f -q $opts -S "$kind" -s "$seeds/source" "$seeds/$target" "$seeds/p"
            # The leading byte chooses input split and block size; vary it over the seeds.
            printf '%b' "\\$(printf '%03o' $(((n * 37) % 128)))" | cat - "$seeds/p" > "$seeds/seed_$n"
        done
    done
    xdelta3 -e -f -q -S none "$seeds/$target" "$seeds/p"
    printf '\005' | cat - "$seeds/p" > "$seeds/seed_nosource_$target"
done
rm -f "$seeds/p" "$seeds/source" "$seeds"/t?

corpus="$out/corpus"
mkdir -p "$corpus"
"$out/vcdiff_fuzz" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -timeout=10 "$@" "$corpus" "$seeds"
