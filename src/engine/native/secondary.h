/* Secondary decompression of a VCDIFF window section (data, instructions or addresses), in the
 * three formats that xdelta3 writes. One decoder object exists per section kind and per stream,
 * created at the section kind's first compressed section and kept across windows, since some
 * formats (LZMA) continue one compressed stream from window to window. */
#ifndef VM_SECONDARY_H
#define VM_SECONDARY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compressor ids as the VCDIFF header's secondary-compressor byte names them. */
enum { VM_SECONDARY_DJW = 1, VM_SECONDARY_LZMA = 2, VM_SECONDARY_FGK = 16 };

typedef struct vm_secondary vm_secondary;

/* NULL when the id is unknown or memory ran out. */
vm_secondary* vm_secondary_new(int compressor_id);

/* Decodes `in` (the section's bytes after its decoded-size number) into exactly `out_size`
 * bytes at `out`. Returns 0, or non-zero with *message set to a static text; texts about
 * malformed input contain the word "invalid". */
int vm_secondary_decode(vm_secondary* decoder, const uint8_t* in, size_t in_size, uint8_t* out,
                        size_t out_size, const char** message);

void vm_secondary_free(vm_secondary* decoder);

#ifdef __cplusplus
}
#endif

#endif
