/* libFuzzer target: arbitrary bytes as a patch for the streaming decoder, against a fixed small
 * source. The first byte picks how the input is split and how large the source blocks are, so
 * that resumption at every point of the stream is exercised. Built and run by tools/fuzz.sh. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vcdiff_decoder.h"

enum { SOURCE_SIZE = 20000 };
static uint8_t source_bytes[SOURCE_SIZE];

static void fill_source(void) {
    uint32_t x = 12345;
    for (size_t i = 0; i < SOURCE_SIZE; i++) {
        x = x * 1103515245u + 12345u;
        /* Half noise, half a small alphabet, so that seeds compress with every secondary kind. */
        source_bytes[i] = (uint8_t)((i / 4096) % 2 ? "etaoin shrdlu"[(x >> 16) % 13] : x >> 24);
    }
}

/* With VM_FUZZ_WRITE_SOURCE set, writes the source there and exits, so that the seed script
 * makes its patches against exactly these bytes. */
int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    (void)argv;
    fill_source();
    const char* path = getenv("VM_FUZZ_WRITE_SOURCE");
    if (path != NULL) {
        FILE* out = fopen(path, "wb");
        int ok = out != NULL && fwrite(source_bytes, 1, SOURCE_SIZE, out) == SOURCE_SIZE;
        ok = out != NULL && fclose(out) == 0 && ok;
        exit(ok ? 0 : 1);
    }
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const size_t chunks[8] = {1, 3, 64, 1000, 4096, 65536, 7, 1 << 20};
    static const size_t block_sizes[4] = {65536, 4096, 1000, 1};
    const size_t chunk = chunks[data[0] & 7];
    const size_t block_size = block_sizes[(data[0] >> 3) & 3];
    const uint8_t* patch = data + 1;
    const size_t patch_size = size - 1;

    xd3_stream stream;
    xd3_config config;
    xd3_source source;
    memset(&stream, 0, sizeof stream);
    memset(&config, 0, sizeof config);
    memset(&source, 0, sizeof source);
    config.flags = (data[0] & 0x80) ? 0 : XD3_ADLER32;
    if (xd3_config_stream(&stream, &config) != 0) {
        abort();
    }
    source.blksize = block_size;
    if (xd3_set_source(&stream, &source) != 0) {
        abort();
    }
    size_t offset = 0;
    uint8_t sink = 0;
    int ret = 0;
    for (;;) {
        size_t take = patch_size - offset < chunk ? patch_size - offset : chunk;
        if (offset + take == patch_size) {
            stream.flags |= XD3_FLUSH;
        }
        stream.next_in = patch + offset;
        stream.avail_in = take;
        offset += take;
        do {
            ret = xd3_decode_input(&stream);
            if (ret == XD3_OUTPUT) {
                /* Reading every byte lets the sanitizers see any byte not written. */
                for (size_t i = 0; i < stream.avail_out; i++) {
                    sink ^= stream.next_out[i];
                }
                stream.avail_out = 0;
            } else if (ret == XD3_GETSRCBLK) {
                uint64_t start = source.getblkno * source.blksize;
                source.curblkno = source.getblkno;
                source.curblk = source_bytes + (start < SOURCE_SIZE ? start : SOURCE_SIZE);
                source.onblk = start >= SOURCE_SIZE               ? 0
                               : SOURCE_SIZE - start < block_size ? SOURCE_SIZE - start
                                                                  : block_size;
            }
        } while (ret == XD3_OUTPUT || ret == XD3_GETSRCBLK || ret == XD3_GOTHEADER ||
                 ret == XD3_WINSTART || ret == XD3_WINFINISH);
        if (ret != XD3_INPUT) {
            break;
        }
        if (offset == patch_size) {
            ret = xd3_close_stream(&stream);
            break;
        }
    }
    /* Every failure must say why. */
    if (ret != 0 && stream.msg == NULL) {
        abort();
    }
    xd3_free_stream(&stream);
    return sink == 0x100;
}
