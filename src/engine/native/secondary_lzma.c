/* LZMA sections. xdelta3 writes, per section kind, one xz stream (LZMA2, no integrity check) that
 * runs across all the windows of a patch: each section is what the encoder produced up to a sync
 * flush, so the stream is never finished and its decoder must live as long as the patch. */
#include <lzma.h>
#include <stdlib.h>

#include "secondary_kinds.h"

/* The largest preset dictionary is 64 MiB; a stream asking for far more is not one that xdelta3
 * made, and must not make us reserve gigabytes. */
#define LZMA_MEMORY_LIMIT ((uint64_t)128 << 20)

static void* lzma_create(void) {
    lzma_stream* stream = malloc(sizeof *stream);
    if (stream == NULL) {
        return NULL;
    }
    *stream = (lzma_stream)LZMA_STREAM_INIT;
    if (lzma_stream_decoder(stream, LZMA_MEMORY_LIMIT, LZMA_TELL_NO_CHECK) != LZMA_OK) {
        free(stream);
        return NULL;
    }
    return stream;
}

static const char* error_text(lzma_ret ret) {
    switch (ret) {
        case LZMA_MEM_ERROR:
            return VM_SECONDARY_NO_MEMORY;
        case LZMA_MEMLIMIT_ERROR:
            return "invalid LZMA section: dictionary too large";
        case LZMA_FORMAT_ERROR:
            return "invalid LZMA section: not an xz stream";
        case LZMA_OPTIONS_ERROR:
            return "invalid LZMA section: unsupported options";
        case LZMA_BUF_ERROR:
            return VM_SECONDARY_TRUNCATED;
        case LZMA_STREAM_END:
            return "invalid LZMA section: the stream ends";
        default:
            return "invalid LZMA section: corrupt data";
    }
}

static int lzma_decode(void* state, const uint8_t* in, size_t in_size, uint8_t* out,
                       size_t out_size, const char** message) {
    lzma_stream* stream = state;
    stream->next_in = in;
    stream->avail_in = in_size;
    stream->next_out = out;
    stream->avail_out = out_size;
    while (stream->avail_out > 0) {
        const size_t out_before = stream->avail_out;
        const lzma_ret ret = lzma_code(stream, LZMA_RUN);
        if (ret != LZMA_OK && ret != LZMA_NO_CHECK) {
            *message = error_text(ret);
            return 1;
        }
        /* liblzma decodes all it can in one call: once the input is gone, a call that produced
         * nothing means the section ended before its announced size. */
        if (stream->avail_in == 0 && stream->avail_out == out_before) {
            *message = VM_SECONDARY_TRUNCATED;
            return 1;
        }
    }
    if (stream->avail_in != 0) {
        *message = VM_SECONDARY_UNUSED_INPUT;
        return 1;
    }
    /* The decoder may hold decoded bytes that did not fit: then the section decodes to more
     * than its announced size. */
    uint8_t probe;
    stream->next_out = &probe;
    stream->avail_out = 1;
    const lzma_ret ret = lzma_code(stream, LZMA_RUN);
    if (stream->avail_out == 0) {
        *message = "invalid LZMA section: more data than its announced size";
        return 1;
    }
    if (ret != LZMA_OK && ret != LZMA_NO_CHECK && ret != LZMA_BUF_ERROR) {
        *message = error_text(ret);
        return 1;
    }
    return 0;
}

static void lzma_destroy(void* state) {
    lzma_end(state);
    free(state);
}

const vm_secondary_kind vm_secondary_lzma_kind = {lzma_create, lzma_decode, lzma_destroy};
