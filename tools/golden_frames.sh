#!/usr/bin/env bash
# Writes tests/golden/frames.sha256, the digests of the golden scenes' frames as the reference
# renderer draws them. The reference is src/render as it stands at a given commit (default
# fea2be7, the renderer before its speed work); everything else, the scenes included, comes from
# the working tree, so new scenes get the reference renderer's digests.
# Usage: tools/golden_frames.sh [commit]
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-fea2be7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tar --exclude='./build*' --exclude='./.git' -cf - . | tar -xf - -C "$work"
rm -rf "$work/src/render"
git archive "$commit" src/render | tar -xf - -C "$work"

cmake -S "$work" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" -j8 --target vm_golden_tests >/dev/null
VM_GOLDEN_DUMP="$work/digests" "$work/build/tests/vm_golden_tests" >/dev/null
sort "$work/digests" >tests/golden/frames.sha256
echo "tests/golden/frames.sha256: $(wc -l <tests/golden/frames.sha256) frames of the renderer at $commit"
