#!/bin/sh
# Fails when an object file built for a processor level defines a symbol that the linker may
# share with other object files (weak, unique or vague linkage): such a copy, built with the
# level's instructions, may be kept for every caller and fault on a processor without the level.
# Arguments: the renderer library's object files.
set -eu
status=0
for object in "$@"; do
    case "$object" in
        *_sse41.cpp.o | *_avx2.cpp.o) ;;
        *) continue ;;
    esac
    # DW.ref.__gxx_personality_v0 is not code: it is the pointer to the C++ unwinder's routine
    # that any object with a cleanup on its unwind path (such as the stack poisoning of
    # AddressSanitizer) refers to, and every object shares it.
    shared=$(nm -C "$object" | awk '($2 == "W" || $2 == "V" || $2 == "u") && $3 != "DW.ref.__gxx_personality_v0"')
    if [ -n "$shared" ]; then
        echo "$object defines shared symbols:" >&2
        echo "$shared" >&2
        status=1
    fi
done
exit $status
