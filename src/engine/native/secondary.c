#include "secondary.h"

/* No secondary format is decoded yet: every compressor id is refused. */

vm_secondary *vm_secondary_new(int compressor_id) {
    (void)compressor_id;
    return NULL;
}

int vm_secondary_decode(vm_secondary *decoder, const uint8_t *in, size_t in_size, uint8_t *out,
                        size_t out_size, const char **message) {
    (void)decoder;
    (void)in;
    (void)in_size;
    (void)out;
    (void)out_size;
    *message = "unsupported secondary compressor";
    return 1;
}

void vm_secondary_free(vm_secondary *decoder) { (void)decoder; }
