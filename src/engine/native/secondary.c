/*
 * Gives the three secondary decompressors one interface: vm_secondary_new picks a table of
 * functions by id, and decode and free go through it to the state that table created. One decoder
 * serves successive sections, so calls must follow the order of the sections, and the first
 * failure blocks the later ones.
 */
#include "secondary.h"

#include <stdlib.h>

#include "secondary_kinds.h"

const char VM_SECONDARY_TRUNCATED[] = "invalid secondary section: truncated";
const char VM_SECONDARY_UNUSED_INPUT[] = "invalid secondary section: unused input at its end";
const char VM_SECONDARY_TRAILING_INPUT[] =
    "invalid secondary section: unused input or stray bits at its end";
const char VM_SECONDARY_NO_MEMORY[] = "out of memory in the secondary decompressor";

struct vm_secondary {
    const vm_secondary_kind* kind;
    void* state;
    /* LZMA and FGK carry state from section to section: after a failure it no longer matches
     * the encoder's, so nothing more is decoded. */
    int failed;
};

static const vm_secondary_kind* kind_of(int compressor_id) {
    switch (compressor_id) {
        case VM_SECONDARY_DJW:
            return &vm_secondary_djw_kind;
        case VM_SECONDARY_LZMA:
            return &vm_secondary_lzma_kind;
        case VM_SECONDARY_FGK:
            return &vm_secondary_fgk_kind;
        default:
            return NULL;
    }
}

/* Returns NULL for an unknown id, and also when the allocation or the kind's create fails. */
vm_secondary* vm_secondary_new(int compressor_id) {
    const vm_secondary_kind* kind = kind_of(compressor_id);
    if (kind == NULL) {
        return NULL;
    }
    vm_secondary* decoder = malloc(sizeof *decoder);
    if (decoder == NULL) {
        return NULL;
    }
    decoder->kind = kind;
    decoder->failed = 0;
    decoder->state = kind->create();
    if (decoder->state == NULL) {
        free(decoder);
        return NULL;
    }
    return decoder;
}

/* Returns 0 on success and 1 on failure. The message is set here for the two early refusals;
   otherwise it is left to the kind's decode. */
int vm_secondary_decode(vm_secondary* decoder, const uint8_t* in, size_t in_size, uint8_t* out,
                        size_t out_size, const char** message) {
    if (decoder->failed) {
        *message = "invalid secondary section: an earlier section of this kind failed";
        return 1;
    }
    /* xdelta3 never compresses an empty section, and refuses to decode one. */
    if (out_size == 0) {
        decoder->failed = 1;
        *message = "invalid secondary section: decoded size is zero";
        return 1;
    }
    if (decoder->kind->decode(decoder->state, in, in_size, out, out_size, message) != 0) {
        decoder->failed = 1;
        return 1;
    }
    return 0;
}

void vm_secondary_free(vm_secondary* decoder) {
    if (decoder == NULL) {
        return;
    }
    /* The state goes first, because the function that destroys it is reached through the decoder. */
    decoder->kind->destroy(decoder->state);
    free(decoder);
}
