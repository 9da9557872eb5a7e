/* A streaming VCDIFF (RFC 3284) decoder with xdelta3's extensions: the application header, the
 * Adler-32 window checksum and the secondary compressors of secondary.h. Its interface follows the
 * xdelta3 library's: the caller feeds input through next_in/avail_in, takes output from
 * next_out/avail_out, and serves source blocks on request; every decode step returns one of the
 * XD3_ codes below or a failure, with a static text in msg. */
#ifndef VM_VCDIFF_DECODER_H
#define VM_VCDIFF_DECODER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of xd3_decode_input, with xdelta3's values. */
enum {
    XD3_INPUT = -17703,     /* every input byte is consumed; give more, or close the stream */
    XD3_OUTPUT = -17704,    /* a target window is ready at next_out; set avail_out to 0 */
    XD3_GETSRCBLK = -17705, /* serve source block getblkno, then step again */
    XD3_GOTHEADER = -17706,
    XD3_WINSTART = -17707,
    XD3_WINFINISH = -17708,
    XD3_INTERNAL = -17710,      /* the caller broke the protocol */
    XD3_INVALID_INPUT = -17712, /* the patch is malformed, or does not fit the source */
    XD3_NOSECOND = -17713,      /* the patch's secondary compressor is not available */
    XD3_UNIMPLEMENTED = -17714, /* a VCDIFF feature that xdelta3 does not write */
    XD3_NOMEM = -17715
};

/* Stream flags. */
enum {
    XD3_FLUSH = 1 << 4,   /* no more input will come */
    XD3_ADLER32 = 1 << 10 /* verify the windows' Adler-32 checksums */
};

/* The largest target window accepted, as in xdelta3. */
#define XD3_HARDMAXWINSIZE (1u << 24)

typedef struct xd3_decoder xd3_decoder;

typedef struct xd3_config {
    /* The encoder's window size; windows are sized by the patch, up to XD3_HARDMAXWINSIZE, so
     * the decoder only checks that this lies in range (0 means the default). */
    size_t winsize;
    int flags;
    /* Allocator for everything the decoder holds; NULL means malloc and free. */
    void* (*alloc)(void* opaque, size_t size);
    void (*freef)(void* opaque, void* ptr);
    void* opaque;
} xd3_config;

typedef struct xd3_source {
    size_t blksize; /* every block but the source's last holds exactly this many bytes */
    void* ioh; /* the caller's handle, never touched by the decoder */
    /* The block the caller last served: its number, byte count and bytes (NULL: none yet). A
     * byte count below blksize marks the end of the source. */
    uint64_t curblkno;
    size_t onblk;
    const uint8_t* curblk;
    uint64_t getblkno; /* the block wanted when a step returns XD3_GETSRCBLK */
} xd3_source;

typedef struct xd3_stream {
    const uint8_t* next_in;
    size_t avail_in;
    uint8_t* next_out;
    size_t avail_out;
    int flags;
    const char* msg; /* the last failure's text, or NULL */
    xd3_decoder* dec;
} xd3_stream;

/* Prepares a zeroed stream. 0 or a failure code. */
int xd3_config_stream(xd3_stream* stream, const xd3_config* config);

/* The source stays the caller's and must outlive the stream. 0 or a failure code. */
int xd3_set_source(xd3_stream* stream, xd3_source* source);

int xd3_decode_input(xd3_stream* stream);

/* 0 when the input ended between two windows after a complete header, else a failure code. */
int xd3_close_stream(xd3_stream* stream);

/* Frees what the decoder holds; safe on a stream that xd3_config_stream refused. */
void xd3_free_stream(xd3_stream* stream);

/* Adler-32 of `len` bytes continuing from `adler` (1 for a fresh sum). */
uint32_t xd3_adler32(uint32_t adler, const uint8_t* data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
