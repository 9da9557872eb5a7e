#!/usr/bin/env bash
# Fuzzes extract_zip with libFuzzer (clang, ASan + UBSan), seeded with archives that the real
# zip program and Python's zipfile write here at run time (names that climb, absolute names,
# links, executable modes, stored and deflated data, an encrypted entry).
# Usage: tools/fuzz_zip.sh [seconds, default 60] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

out=build-fuzz
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I src tests/fuzz/zip_extract_fuzz.cpp src/engine/zip_extract.cpp \
    src/engine/zip_raw_names.cpp src/engine/file_descriptor.cpp src/engine/file_open.cpp \
    src/engine/text.cpp -lzip \
    -o "$out/zip_extract_fuzz"

seeds=$(mktemp -d)
# The target's scratch folders go under TMPDIR: here, so that the trap removes them.
scratch=$(mktemp -d)
trap 'rm -rf "$seeds" "$scratch"' EXIT
tree="$seeds/tree"
mkdir -p "$tree/sub/deeper" "$tree/empty"
printf 'text %.0s' $(seq 200) > "$tree/sub/a.txt"
head -c 3000 /dev/urandom > "$tree/sub/deeper/noise.bin"
printf '#!/bin/sh\n' > "$tree/run.sh"
chmod 755 "$tree/run.sh"
ln -s ../outside "$tree/sub/link"
(cd "$tree" && zip -q -r -y "$seeds/seed_tree.zip" . && zip -q -0 "$seeds/seed_stored.zip" run.sh \
    && zip -q -P secret "$seeds/seed_encrypted.zip" run.sh)
python3 - "$seeds" <<'PY'
import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(f"{d}/seed_names.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["../up.txt", "/abs.txt", "a/../../x.txt", "a/../in.txt", "./b/./c.txt",
                 "dir\\", "d/", "été.txt", "..", "x/y/../../../z"]:
        z.writestr(name, "data " * 20)
    info = zipfile.ZipInfo("dos.txt")
    info.create_system = 0
    info.external_attr = 0x21
    z.writestr(info, "dos")
    link = zipfile.ZipInfo("lnk")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, "../../escape")
PY
rm -rf "$tree"

corpus="$out/zip_corpus"
mkdir -p "$corpus"
TMPDIR="$scratch" "$out/zip_extract_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -rss_limit_mb=2048 -max_len=16384 -timeout=10 "$@" "$corpus" "$seeds"
