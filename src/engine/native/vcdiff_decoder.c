/*
 * Decodes a VCDIFF patch incrementally: xd3_decode_input runs a state machine that takes whatever
 * input the caller has, keeps half-read fields in the decoder and returns a status code whenever
 * it needs something or has something to report. The file header is read first, then for each
 * window its header, its three sections and the instructions that rebuild the target bytes. The
 * caller configures a stream, sets a source before any window that copies from one, and loops on
 * xd3_decode_input, supplying input or source blocks when asked. Failures are stored in the
 * decoder and repeated by later calls, so a damaged patch cannot be resumed. Finished windows are
 * handed out through next_out, which points into the decoder's own buffer.
 */
#include "vcdiff_decoder.h"

#include <stdlib.h>
#include <string.h>

#include "secondary.h"

/* Patches come from the network: every length read from one is checked before it is used, and
 * nothing is allocated beyond what a window of at most XD3_HARDMAXWINSIZE bytes needs or beyond
 * the bytes that actually arrived. */

enum { HDR_SECONDARY = 1, HDR_CODETABLE = 2, HDR_APPHEADER = 4 };
enum { WIN_SOURCE = 1, WIN_TARGET = 2, WIN_ADLER32 = 4 };
/* The order matters three times over: it is the order of the sections in the patch, the order of
   ST_DATALEN to ST_ADDRLEN, and the bit number of each section in the delta indicator. */
enum { SECTION_DATA, SECTION_INST, SECTION_ADDR, SECTION_COUNT };

enum { INST_NOOP, INST_ADD, INST_RUN, INST_COPY };
/* Copy address modes: 0 is a plain address, 1 a distance back from the current position, 2 to 5 an
   offset from a near slot, and 6 to 8 a one-byte lookup in the same cache. */
enum { NEAR_SIZE = 4, SAME_SIZE = 3, MODE_SELF = 0, MODE_HERE = 1, MODE_NEAR = 2 };
#define MODE_SAME (MODE_NEAR + NEAR_SIZE)

/* A section may hold more bytes than the target window only for instructions and addresses, whose
 * encodings xdelta3 never makes longer than the bytes they produce; three times that, plus room
 * for a tiny window, bounds every honest patch with a wide margin. */
#define SECTION_SLACK 64

/* Target bytes that may pile up before execute adds them to the running checksum. */
#define SUM_CHUNK (64u * 1024)

/* Source copies gathered and sorted at a time: 1 MiB of records. */
#define COPY_BATCH 65536

/* Listed in the order the fields appear in a patch. ST_DATALEN, ST_INSTLEN and ST_ADDRLEN must
   stay adjacent and in section order, since window_header_step subtracts and increments them. A
   new window header state needs a case there too, because xd3_decode_input sends it whatever
   states it does not handle itself. */
enum state {
    ST_MAGIC,
    ST_HDR_IND,
    ST_SECOND_ID,
    ST_APPLEN,
    ST_APPDAT,
    ST_WIN_IND,
    ST_CPYLEN,
    ST_CPYOFF,
    ST_ENCLEN,
    ST_TGTLEN,
    ST_DELIND,
    ST_DATALEN,
    ST_INSTLEN,
    ST_ADDRLEN,
    ST_CKSUM,
    ST_SECTIONS,
    ST_EXEC,
    ST_FINISH
};

/* Half of a code table entry. A size of 0 means the real size follows as a varint in the
   instruction section; mode matters only for INST_COPY. */
typedef struct code_half {
    uint8_t type, size, mode;
} code_half;

/* An instruction half with its size and address resolved. For a copy, addr below cpy_len is an
   offset in the source segment, and addr from cpy_len up is cpy_len plus a position in the target
   window. */
typedef struct pending_half {
    int type;
    uint32_t size;
    uint64_t addr;
} pending_half;

/* A part of the target window that comes from the source file. */
typedef struct source_copy {
    uint64_t from;
    uint32_t to, size;
} source_copy;

/* Owned memory obtained from the decoder's allocator. With bytes NULL the capacity is 0, so the
   first request for a nonzero size allocates. */
typedef struct buffer {
    uint8_t* bytes;
    size_t capacity;
} buffer;

/* All decoding state that outlives a call. It is created by xd3_config_stream and must be released
   by xd3_free_stream with the same allocator that made it. */
struct xd3_decoder {
    void* (*alloc)(void* opaque, size_t size);
    void (*freef)(void* opaque, void* ptr);
    void* opaque;

    enum state state;
    int failure; /* sticky: every later step repeats it */
    int header_done;
    /* Magic bytes matched so far, so the signature may be split between input chunks. */
    size_t magic_pos;
    uint8_t hdr_ind;
    uint8_t secondary_id;
    /* Application header bytes still to be skipped. */
    uint64_t app_left;

    /* The varint being read across input chunks. */
    uint64_t varint;
    int varint_len;

    /* The current window's header. */
    uint8_t win_ind, del_ind;
    /* cpy_len and cpy_off place the copy segment in the source or the earlier target. counted is
       the number of header bytes taken since the enclen field, which start_window_sections needs
       to check enclen. */
    uint64_t cpy_len, cpy_off, enclen, counted;
    uint32_t tgt_len;
    uint64_t section_len[SECTION_COUNT];
    uint32_t checksum;
    int checksum_pos;

    /* The raw bytes of all three sections, back to back. The cursors below point into it for
       sections that are not compressed, so it must not be reallocated while a window executes. */
    buffer sections;
    size_t sections_have, sections_need;
    /* Output of the secondary decompressor, one buffer per section, reused by later windows. */
    buffer decoded[SECTION_COUNT];
    /* Created the first time a section of that kind is compressed and then kept until the stream
       is freed. */
    vm_secondary* secondary[SECTION_COUNT];

    /* Execution of the window's instructions. */
    const uint8_t *data, *data_end, *inst, *inst_end, *addr, *addr_end;
    /* target holds the window being built and then the finished output; previous holds the window
       before it while a VCD_TARGET window copies from it. */
    buffer target, previous;
    /* Bytes of the window covered by the instructions handled so far in the current pass. */
    uint32_t tgt_pos;
    uint32_t summed;      /* target bytes already in running_sum */
    uint32_t running_sum; /* Adler-32 of the window so far */
    /* The last four copy addresses, overwritten in rotation at next_near. */
    uint64_t near[NEAR_SIZE];
    int next_near;
    /* Three banks of 256 addresses, each address stored at its value modulo 768. */
    uint64_t same[SAME_SIZE * 256];
    pending_half half[2];
    int half_count, half_index;
    /* Set while the caller owes a source block; the next xd3_decode_input call verifies the block
       before using it. */
    int waiting_block;

    /* A VCD_SOURCE window is built in two passes. The first makes the source copies, gathered a
     * batch at a time and sorted by source position, so that each block is read about once per
     * batch however the patch jumps around the source; the second runs the instructions in
     * order and skips those copies. */
    int gathering;
    const uint8_t *inst_start, *addr_start;
    source_copy* copies;
    size_t copies_capacity, copy_count, copy_next;

    /* Where the last finished window lies in the whole target, for VCD_TARGET windows. */
    uint64_t total_out, last_start, last_len;

    /* Borrowed from the caller, who fills in its block fields; it must stay valid while windows
       are decoded and is not freed here. */
    xd3_source* source;
    code_half table[256][2];
};

static void* default_alloc(void* opaque, size_t size) {
    (void)opaque;
    return malloc(size);
}

static void default_free(void* opaque, void* ptr) {
    (void)opaque;
    free(ptr);
}

/* The RFC 3284 default code table, built the way section 5.6 lays it out. */
static void build_default_table(code_half table[256][2]) {
    /* Zero is INST_NOOP, so entries that set only their first half get an empty second half. */
    memset(table, 0, sizeof(code_half) * 256 * 2);
    int i = 0;
    table[i++][0] = (code_half){INST_RUN, 0, 0};
    /* Size 0 comes first, at code 1, and stands for an ADD with an explicit size; codes 2 to 18
       carry sizes 1 to 17. */
    for (int size = 0; size <= 17; size++) {
        table[i++][0] = (code_half){INST_ADD, (uint8_t)size, 0};
    }
    for (int mode = 0; mode <= 8; mode++) {
        table[i++][0] = (code_half){INST_COPY, 0, (uint8_t)mode};
        for (int size = 4; size <= 18; size++) {
            table[i++][0] = (code_half){INST_COPY, (uint8_t)size, (uint8_t)mode};
        }
    }
    for (int mode = 0; mode <= 8; mode++) {
        /* The same-cache modes pair an ADD only with a copy of 4 bytes, the others with 4, 5 or 6.
           That gives 12 codes for each of modes 0 to 5 and 4 for each of modes 6 to 8, codes 163
           to 246 in all. */
        int max_copy = mode < MODE_SAME ? 6 : 4;
        for (int add = 1; add <= 4; add++) {
            for (int copy = 4; copy <= max_copy; copy++) {
                table[i][0] = (code_half){INST_ADD, (uint8_t)add, 0};
                table[i++][1] = (code_half){INST_COPY, (uint8_t)copy, (uint8_t)mode};
            }
        }
    }
    for (int mode = 0; mode <= 8; mode++) {
        table[i][0] = (code_half){INST_COPY, 4, (uint8_t)mode};
        table[i++][1] = (code_half){INST_ADD, 1, 0};
    }
}

/* Records the failure both for the caller, through msg, and in the decoder, which makes it sticky.
   msg is stored as a pointer and not copied, so the text has to outlive the call. */
static int fail(xd3_stream* stream, int code, const char* msg) {
    stream->msg = msg;
    if (stream->dec != NULL) {
        stream->dec->failure = code;
    }
    return code;
}

static int invalid(xd3_stream* stream, const char* msg) {
    return fail(stream, XD3_INVALID_INPUT, msg);
}

/* Makes room for `size` bytes; the old contents are not kept. */
static int reserve(xd3_decoder* dec, buffer* buf, size_t size) {
    if (size <= buf->capacity) {
        return 0;
    }
    /* The new block is obtained before the old one is freed, so a failed allocation leaves the
       buffer as it was. */
    uint8_t* bytes = dec->alloc(dec->opaque, size);
    if (bytes == NULL) {
        return -1;
    }
    if (buf->bytes != NULL) {
        dec->freef(dec->opaque, buf->bytes);
    }
    buf->bytes = bytes;
    buf->capacity = size;
    return 0;
}

/* Grows to at least `size` bytes, keeping the first `keep` bytes; doubling keeps the copies few. */
static int grow(xd3_decoder* dec, buffer* buf, size_t size, size_t keep, size_t limit) {
    if (size <= buf->capacity) {
        return 0;
    }
    size_t capacity = buf->capacity * 2;
    if (capacity < size) {
        capacity = size;
    }
    if (capacity > limit) {
        capacity = limit;
    }
    uint8_t* bytes = dec->alloc(dec->opaque, capacity);
    if (bytes == NULL) {
        return -1;
    }
    if (keep > 0) {
        memcpy(bytes, buf->bytes, keep);
    }
    if (buf->bytes != NULL) {
        dec->freef(dec->opaque, buf->bytes);
    }
    buf->bytes = bytes;
    buf->capacity = capacity;
    return 0;
}

/* Leaves the buffer empty and reusable, so releasing it twice does nothing the second time. */
static void release(xd3_decoder* dec, buffer* buf) {
    if (buf->bytes != NULL) {
        dec->freef(dec->opaque, buf->bytes);
    }
    buf->bytes = NULL;
    buf->capacity = 0;
}

/* Clears the whole stream first, so input fields must be set after this call, and a stream that
   still owns a decoder must go through xd3_free_stream before it is configured again. If it fails,
   dec stays NULL and the other calls on the stream return XD3_INTERNAL or do nothing. */
int xd3_config_stream(xd3_stream* stream, const xd3_config* config) {
    if (stream == NULL) {
        return XD3_INTERNAL;
    }
    memset(stream, 0, sizeof *stream);
    if (config == NULL || config->winsize > XD3_HARDMAXWINSIZE) {
        stream->msg = "window size out of range";
        return XD3_INTERNAL;
    }
    /* A caller's allocator paired with the default free, or the reverse, would release memory
       through the wrong heap. */
    if ((config->alloc == NULL) != (config->freef == NULL)) {
        stream->msg = "allocator needs both its functions";
        return XD3_INTERNAL;
    }
    void* (*alloc)(void*, size_t) = config->alloc != NULL ? config->alloc : default_alloc;
    void (*freef)(void*, void*) = config->freef != NULL ? config->freef : default_free;
    xd3_decoder* dec = alloc(config->opaque, sizeof *dec);
    if (dec == NULL) {
        stream->msg = "out of memory";
        return XD3_NOMEM;
    }
    /* Many fields rely on starting at zero: empty buffers, no failure, no pending varint and
       total_out at the start of the target. */
    memset(dec, 0, sizeof *dec);
    dec->alloc = alloc;
    dec->freef = freef;
    dec->opaque = config->opaque;
    dec->state = ST_MAGIC;
    build_default_table(dec->table);
    stream->dec = dec;
    stream->flags = config->flags;
    return 0;
}

/* The source may be set once per stream. It has to be in place before a VCD_SOURCE window starts
   executing; otherwise start_execution fails with XD3_INTERNAL. */
int xd3_set_source(xd3_stream* stream, xd3_source* source) {
    if (stream == NULL || stream->dec == NULL) {
        return XD3_INTERNAL;
    }
    /* Refusals here leave the stream usable. */
    if (source == NULL || source->blksize == 0) {
        stream->msg = "source block size must not be zero";
        return XD3_INTERNAL;
    }
    if (stream->dec->source != NULL) {
        stream->msg = "source already set";
        return XD3_INTERNAL;
    }
    stream->dec->source = source;
    return 0;
}

/* Accepts a NULL stream or one already freed. It also invalidates next_out, which points into the
   target buffer released here. */
void xd3_free_stream(xd3_stream* stream) {
    if (stream == NULL || stream->dec == NULL) {
        return;
    }
    xd3_decoder* dec = stream->dec;
    release(dec, &dec->sections);
    release(dec, &dec->target);
    release(dec, &dec->previous);
    if (dec->copies != NULL) {
        dec->freef(dec->opaque, dec->copies);
    }
    for (int k = 0; k < SECTION_COUNT; k++) {
        release(dec, &dec->decoded[k]);
        vm_secondary_free(dec->secondary[k]);
    }
    /* Last, because release still needs the allocator functions and the opaque pointer kept in
       dec. */
    dec->freef(dec->opaque, dec);
    /* Makes a second call return at once. */
    stream->dec = NULL;
}

/* Tells whether the patch ended at a window boundary; it releases nothing, so xd3_free_stream is
   still needed. An earlier failure is returned again, and an ending inside the header or a window
   becomes a sticky failure itself. */
int xd3_close_stream(xd3_stream* stream) {
    if (stream == NULL || stream->dec == NULL) {
        return XD3_INTERNAL;
    }
    xd3_decoder* dec = stream->dec;
    if (dec->failure != 0) {
        return dec->failure;
    }
    if (!dec->header_done) {
        return fail(stream, XD3_INVALID_INPUT, "patch too short: incomplete VCDIFF header");
    }
    /* ST_FINISH counts as a proper end because the window's output was already handed out and only
       the XD3_WINFINISH notice remains. */
    if (dec->state == ST_FINISH || (dec->state == ST_WIN_IND && dec->varint_len == 0)) {
        return 0;
    }
    return fail(stream, XD3_INVALID_INPUT, "eof in decode");
}

static int take_byte(xd3_stream* stream, uint8_t* byte) {
    if (stream->avail_in == 0) {
        return 0;
    }
    *byte = *stream->next_in++;
    stream->avail_in--;
    /* Counted for every byte taken this way, but the figure is only meaningful after ST_ENCLEN
       resets it. */
    stream->dec->counted++;
    return 1;
}

/* Reads a VCDIFF integer that may be split across input chunks: 1 when complete, 0 when more
 * input is needed, a failure code otherwise. */
static int take_varint(xd3_stream* stream, uint64_t* value) {
    xd3_decoder* dec = stream->dec;
    uint8_t byte;
    while (take_byte(stream, &byte)) {
        /* Tested before the shift, since a value above 57 bits would lose its top bits when moved
           left by 7. */
        if (dec->varint > (UINT64_MAX >> 7)) {
            return invalid(stream, "invalid integer: overflow");
        }
        dec->varint = (dec->varint << 7) | (byte & 0x7f);
        dec->varint_len++;
        if ((byte & 0x80) == 0) {
            *value = dec->varint;
            /* Must be cleared here, because the next field starts from whatever dec->varint holds. */
            dec->varint = 0;
            dec->varint_len = 0;
            return 1;
        }
    }
    return 0;
}

/* The same for an integer inside a section held in memory. */
static int read_varint(const uint8_t** pos, const uint8_t* end, uint64_t* value) {
    uint64_t v = 0;
    const uint8_t* p = *pos;
    while (p < end) {
        if (v > (UINT64_MAX >> 7)) {
            return -1;
        }
        uint8_t byte = *p++;
        v = (v << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            *pos = p;
            *value = v;
            return 0;
        }
    }
    return -1;
}

/* Largest size accepted for a section once decompressed. A target window of 1000 bytes allows 1064
   bytes of data and 3064 each of instructions and addresses; an empty window still allows 64. */
static uint64_t section_limit(const xd3_decoder* dec, int kind) {
    uint64_t produced = kind == SECTION_DATA ? dec->tgt_len : 3 * (uint64_t)dec->tgt_len;
    return produced + SECTION_SLACK;
}

/* Runs after the last window header field and compares enclen with what was really announced: the
   header bytes taken since enclen plus the three section lengths. With 9 header bytes and sections
   of 100, 20 and 11, enclen must be 140. The lengths were already limited per section, so the sum
   cannot overflow. */
static int start_window_sections(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    uint64_t total = 0;
    for (int k = 0; k < SECTION_COUNT; k++) {
        total += dec->section_len[k];
    }
    if (dec->counted + total != dec->enclen) {
        return invalid(stream, "invalid window: delta encoding length does not match its sections");
    }
    dec->sections_need = (size_t)total;
    dec->sections_have = 0;
    dec->state = ST_SECTIONS;
    return 0;
}

/* Points the three section cursors at their bytes, decompressing those the window marks. */
static int open_sections(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    const uint8_t* raw = dec->sections.bytes;
    const uint8_t *starts[SECTION_COUNT], *ends[SECTION_COUNT];
    for (int k = 0; k < SECTION_COUNT; k++) {
        const uint8_t* end = raw + dec->section_len[k];
        starts[k] = raw;
        ends[k] = end;
        /* Bit k of the delta indicator marks section k as compressed. Such a section begins with a
           varint giving its decompressed size, and its length in the window header includes that
           varint. */
        if (dec->del_ind & (1 << k)) {
            uint64_t size;
            /* The size is limited before it is used for an allocation, and read_varint leaves raw
               at the first compressed byte. */
            if (read_varint(&raw, end, &size) != 0 || size > section_limit(dec, k)) {
                return invalid(stream, "invalid secondary section size");
            }
            if (dec->secondary[k] == NULL) {
                dec->secondary[k] = vm_secondary_new(dec->secondary_id);
                if (dec->secondary[k] == NULL) {
                    return fail(stream, XD3_NOSECOND, "secondary compressor not available");
                }
            }
            if (reserve(dec, &dec->decoded[k], size == 0 ? 1 : (size_t)size) != 0) {
                return fail(stream, XD3_NOMEM, "out of memory");
            }
            const char* message = "secondary decoding failed";
            if (vm_secondary_decode(dec->secondary[k], raw, (size_t)(end - raw),
                                    dec->decoded[k].bytes, (size_t)size, &message) != 0) {
                return invalid(stream, message);
            }
            starts[k] = dec->decoded[k].bytes;
            ends[k] = dec->decoded[k].bytes + size;
        }
        /* Continues from the section's announced end, wherever the size varint left raw. */
        raw = end;
    }
    dec->data = starts[SECTION_DATA];
    dec->data_end = ends[SECTION_DATA];
    dec->inst = starts[SECTION_INST];
    dec->inst_end = ends[SECTION_INST];
    dec->addr = starts[SECTION_ADDR];
    dec->addr_end = ends[SECTION_ADDR];
    return 0;
}

/* Puts both passes at the same starting point. The address caches must restart empty because each
   copy address depends on the copies decoded before it. The data cursor is left alone, since the
   gathering pass does not read the data section. */
static void rewind_instructions(xd3_decoder* dec) {
    dec->inst = dec->inst_start;
    dec->addr = dec->addr_start;
    memset(dec->near, 0, sizeof dec->near);
    memset(dec->same, 0, sizeof dec->same);
    dec->next_near = 0;
    dec->tgt_pos = 0;
    dec->summed = 0;
    /* An Adler-32 sum starts at 1, not 0. */
    dec->running_sum = 1;
    dec->half_count = 0;
    dec->half_index = 0;
}

/* Called once per window, when all its section bytes are in memory. It opens the sections, settles
   which buffers hold the new and the previous window, and leaves the decoder ready for execute. */
static int start_execution(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    int ret = open_sections(stream);
    if (ret != 0) {
        return ret;
    }
    if (dec->win_ind & WIN_TARGET) {
        /* The addition cannot wrap, because the offset was checked against UINT64_MAX - cpy_len
           when it was read. */
        if (dec->cpy_off + dec->cpy_len > dec->total_out) {
            return invalid(stream, "invalid target copy window: beyond the decoded target");
        }
        /* Only one earlier window is kept in memory. If the last window covered target bytes 5000
           to 8000, a segment from 6000 of length 1000 is accepted, while one starting at 4000 is
           refused as unimplemented. */
        if (dec->cpy_off < dec->last_start ||
            dec->cpy_off + dec->cpy_len > dec->last_start + dec->last_len) {
            return fail(stream, XD3_UNIMPLEMENTED,
                        "VCD_TARGET copy window outside the previous target window");
        }
        /* The previous window's bytes stay readable while this one is built. */
        buffer held = dec->previous;
        dec->previous = dec->target;
        dec->target = held;
    }
    if (reserve(dec, &dec->target, dec->tgt_len == 0 ? 1 : dec->tgt_len) != 0) {
        return fail(stream, XD3_NOMEM, "out of memory");
    }
    if ((dec->win_ind & WIN_SOURCE) && dec->source == NULL) {
        return fail(stream, XD3_INTERNAL, "source window without a source");
    }
    dec->inst_start = dec->inst;
    dec->addr_start = dec->addr;
    /* With an empty source segment no address can fall below cpy_len, so the first pass would find
       nothing to copy. */
    dec->gathering = (dec->win_ind & WIN_SOURCE) && dec->cpy_len > 0;
    dec->copy_count = 0;
    dec->copy_next = 0;
    rewind_instructions(dec);
    dec->state = ST_EXEC;
    return 0;
}

/* Turns an encoded address into an offset in the combined space of copy segment followed by target
   window, where here is the current position. With here at 1020, mode 1 and value 5 give 1015;
   mode 2 with near[0] at 300 and value 12 gives 312; mode 7 with byte 5 reads same[256 + 5]. */
static int decode_address(xd3_stream* stream, uint64_t here, int mode, uint64_t* addr) {
    xd3_decoder* dec = stream->dec;
    uint64_t value;
    if (mode >= MODE_SAME) {
        if (dec->addr == dec->addr_end) {
            return invalid(stream, "invalid address section: too short");
        }
        value = dec->same[(mode - MODE_SAME) * 256 + *dec->addr++];
    } else {
        if (read_varint(&dec->addr, dec->addr_end, &value) != 0) {
            return invalid(stream, "invalid address section: too short or overflowing");
        }
        if (mode == MODE_HERE) {
            if (value > here) {
                return invalid(stream, "invalid copy address");
            }
            value = here - value;
        } else if (mode >= MODE_NEAR) {
            uint64_t base = dec->near[mode - MODE_NEAR];
            if (value > UINT64_MAX - base) {
                return invalid(stream, "invalid copy address");
            }
            value += base;
        }
    }
    /* Applies to every mode: a copy has to start before the byte being written. It also catches
       distance 0 in mode 1, and guarantees copy_within_target a distance of at least 1. */
    if (value >= here) {
        return invalid(stream, "invalid copy address");
    }
    /* Both caches are updated for every copy, even one whose bytes the current pass skips, because
       later addresses are encoded relative to them. */
    dec->near[dec->next_near] = value;
    dec->next_near = (dec->next_near + 1) % NEAR_SIZE;
    dec->same[value % (SAME_SIZE * 256)] = value;
    *addr = value;
    return 0;
}

/* Reads one instruction code and the sizes and addresses of its one or two halves. */
static int decode_instruction(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    const code_half* entry = dec->table[*dec->inst++];
    /* Tracked locally so that the second half sees the position after the first: with tgt_pos at
       20, an ADD of 3 followed by a COPY resolves the copy address as if at 23. */
    uint64_t pos = dec->tgt_pos;
    dec->half_count = 0;
    dec->half_index = 0;
    for (int h = 0; h < 2; h++) {
        if (entry[h].type == INST_NOOP) {
            continue;
        }
        uint64_t size = entry[h].size;
        if (size == 0 && read_varint(&dec->inst, dec->inst_end, &size) != 0) {
            return invalid(stream, "invalid instruction section: too short or overflowing");
        }
        /* pos never passes tgt_len, so the subtraction cannot wrap, and a size that passes here
           fits in 32 bits. */
        if (size > dec->tgt_len - pos) {
            return invalid(stream, "invalid instruction: beyond the target window");
        }
        pending_half* half = &dec->half[dec->half_count++];
        half->type = entry[h].type;
        half->size = (uint32_t)size;
        half->addr = 0;
        if (half->type == INST_COPY) {
            int ret = decode_address(stream, dec->cpy_len + pos, entry[h].mode, &half->addr);
            if (ret != 0) {
                return ret;
            }
            /* A copy lies wholly in the source segment or wholly in the target window; xdelta3
             * refuses one that runs from the first into the second, so only damage makes it. */
            if (half->addr < dec->cpy_len && size > dec->cpy_len - half->addr) {
                return invalid(stream, "invalid copy: runs past the end of the source segment");
            }
        }
        pos += size;
    }
    return 0;
}

/* A copy from earlier in this window may overlap its own output, repeating a pattern. */
static void copy_within_target(uint8_t* target, uint64_t from, uint32_t to, uint32_t size) {
    uint32_t distance = to - (uint32_t)from;
    if (distance >= size) {
        memcpy(target + to, target + from, size);
    } else if (distance == 1) {
        memset(target + to, target[from], size);
    } else {
        /* Copies at most distance bytes at a time, so the two ranges of one memcpy never overlap.
           Distance 3 and size 8 go as 3, 3 and 2 bytes, which repeats the 3-byte pattern. */
        while (size > 0) {
            uint32_t chunk = size < distance ? size : distance;
            memcpy(target + to, target + from, chunk);
            to += chunk;
            from += chunk;
            size -= chunk;
        }
    }
}

/* Makes one gathered source copy, block by block; 0, XD3_GETSRCBLK or a failure code. */
static int make_source_copy(xd3_stream* stream, source_copy* copy) {
    xd3_decoder* dec = stream->dec;
    xd3_source* source = dec->source;
    while (copy->size > 0) {
        uint64_t block = copy->from / source->blksize;
        size_t offset = (size_t)(copy->from % source->blksize);
        if (source->curblk == NULL || source->curblkno != block) {
            source->getblkno = block;
            dec->waiting_block = 1;
            return XD3_GETSRCBLK;
        }
        /* A block that holds fewer bytes than blksize ends the source. A copy that reaches past it
           comes back here with offset equal to onblk and is refused. */
        if (offset >= source->onblk) {
            return invalid(stream,
                           "invalid copy: the source file is shorter than the patch expects");
        }
        size_t take = source->onblk - offset;
        if (take > copy->size) {
            take = copy->size;
        }
        memcpy(dec->target.bytes + copy->to, source->curblk + offset, take);
        copy->from += take;
        copy->to += (uint32_t)take;
        copy->size -= (uint32_t)take;
    }
    return 0;
}

/* Compares explicitly, as a 64-bit difference would not fit the int qsort expects. Copies with
   equal sources are ordered by target position, which keeps the order independent of the qsort
   implementation. Sorting does not change the result, since each copy writes its own part of the
   target. */
static int by_source_position(const void* a, const void* b) {
    const source_copy* x = a;
    const source_copy* y = b;
    if (x->from != y->from) {
        return x->from < y->from ? -1 : 1;
    }
    return x->to < y->to ? -1 : x->to > y->to;
}

/* Reads instructions until a batch of source copies is full or the window ends. */
static int gather_source_copies(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    /* One instruction can yield two copies, so room for two is required before it is decoded. */
    while (dec->copy_count + 2 <= COPY_BATCH && dec->inst < dec->inst_end) {
        /* Doubling from 1024 reaches COPY_BATCH exactly after six steps, so the array never
           outgrows a full batch. */
        if (dec->copy_count + 2 > dec->copies_capacity) {
            size_t capacity = dec->copies_capacity == 0 ? 1024 : dec->copies_capacity * 2;
            source_copy* copies = dec->alloc(dec->opaque, capacity * sizeof *copies);
            if (copies == NULL) {
                return fail(stream, XD3_NOMEM, "out of memory");
            }
            if (dec->copies != NULL) {
                memcpy(copies, dec->copies, dec->copy_count * sizeof *copies);
                dec->freef(dec->opaque, dec->copies);
            }
            dec->copies = copies;
            dec->copies_capacity = capacity;
        }
        int ret = decode_instruction(stream);
        if (ret != 0) {
            return ret;
        }
        for (int h = 0; h < dec->half_count; h++) {
            const pending_half* half = &dec->half[h];
            /* Copies from within the target window are left for the second pass, because the bytes
               they read may not exist yet. */
            if (half->type == INST_COPY && half->addr < dec->cpy_len && half->size > 0) {
                source_copy* copy = &dec->copies[dec->copy_count++];
                copy->from = dec->cpy_off + half->addr;
                copy->to = dec->tgt_pos;
                copy->size = half->size;
            }
            /* Advances for every half, copied or not, so that later copies get the right target
               position and address base. */
            dec->tgt_pos += half->size;
        }
        dec->half_count = 0;
    }
    qsort(dec->copies, dec->copy_count, sizeof *dec->copies, by_source_position);
    dec->copy_next = 0;
    return 0;
}

/* Alternates between making the current batch and gathering the next. The first call finds an
   empty batch and goes straight to gathering. When a block is missing it returns with copy_next on
   the unfinished copy, and a later call goes on from there. */
static int make_all_source_copies(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    for (;;) {
        while (dec->copy_next < dec->copy_count) {
            int ret = make_source_copy(stream, &dec->copies[dec->copy_next]);
            if (ret != 0) {
                return ret;
            }
            dec->copy_next++;
        }
        if (dec->inst == dec->inst_end) {
            return 0;
        }
        dec->copy_count = 0;
        int ret = gather_source_copies(stream);
        if (ret != 0) {
            return ret;
        }
    }
}

/* Writes one half at tgt_pos. decode_instruction has already checked that it fits in the target
   window, so only the data section has to be checked here. */
static int execute_half(xd3_stream* stream, pending_half* half) {
    xd3_decoder* dec = stream->dec;
    uint8_t* target = dec->target.bytes;
    switch (half->type) {
        case INST_ADD:
            if ((size_t)(dec->data_end - dec->data) < half->size) {
                return invalid(stream, "invalid data section: too short");
            }
            memcpy(target + dec->tgt_pos, dec->data, half->size);
            dec->data += half->size;
            break;
        case INST_RUN:
            /* A RUN takes a single byte from the data section, whatever its length, even when its
               size is 0. */
            if (dec->data == dec->data_end) {
                return invalid(stream, "invalid data section: too short");
            }
            memset(target + dec->tgt_pos, *dec->data++, half->size);
            break;
        default:
            /* A copy from a VCD_SOURCE window's source segment was made in the first pass. */
            if (half->addr >= dec->cpy_len) {
                copy_within_target(target, half->addr - dec->cpy_len, dec->tgt_pos, half->size);
            } else if (dec->win_ind & WIN_TARGET) {
                /* Converts the segment offset into an index in the previous window: a segment at
                   6000 in a window that began at 5000, with addr 40, reads from 1040.
                   start_execution made sure the whole segment lies inside that window. */
                uint64_t offset = dec->cpy_off - dec->last_start + half->addr;
                memcpy(target + dec->tgt_pos, dec->previous.bytes + offset, half->size);
            }
            break;
    }
    dec->tgt_pos += half->size;
    half->size = 0;
    return 0;
}

/* The checksum is verified only when the window carries one and the caller asked for it with
   XD3_ADLER32. */
static int checks_sum(const xd3_stream* stream) {
    return (stream->dec->win_ind & WIN_ADLER32) && (stream->flags & XD3_ADLER32);
}

/* Covers only the bytes written since the last call. It is meant for the second pass alone,
   because during the first the target still has gaps. */
static void sum_target(xd3_decoder* dec) {
    dec->running_sum =
        xd3_adler32(dec->running_sum, dec->target.bytes + dec->summed, dec->tgt_pos - dec->summed);
    dec->summed = dec->tgt_pos;
}

/* The window is accepted only if the instructions fill the target exactly and use up the data and
   address sections; nothing is handed out otherwise. The output stays in dec->target, so the
   caller must consume it before the next window is built. */
static int finish_window(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    if (dec->tgt_pos != dec->tgt_len) {
        return invalid(stream, "invalid window: instructions do not fill the target window");
    }
    if (dec->data != dec->data_end || dec->addr != dec->addr_end) {
        return invalid(stream, "invalid window: unused bytes in its sections");
    }
    if (checks_sum(stream)) {
        /* Adds the tail that execute left unsummed because it was shorter than SUM_CHUNK. */
        sum_target(dec);
        if (dec->running_sum != dec->checksum) {
            return invalid(stream, "target window checksum mismatch");
        }
    }
    stream->next_out = dec->target.bytes;
    stream->avail_out = dec->tgt_len;
    /* Must be recorded before total_out moves, since it is the position where this window began. */
    dec->last_start = dec->total_out;
    dec->last_len = dec->tgt_len;
    dec->total_out += dec->tgt_len;
    dec->state = ST_FINISH;
    return XD3_OUTPUT;
}

/* Returns XD3_GETSRCBLK, XD3_OUTPUT or a failure. Only the first pass can stop for a source block,
   and since gathering stays set until that pass is done, a repeated call re-enters it; the second
   pass runs to the end in one call. */
static int execute(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    if (dec->gathering) {
        int ret = make_all_source_copies(stream);
        if (ret != 0) {
            return ret;
        }
        /* Cleared before the rewind so that the first pass cannot run again for this window. */
        dec->gathering = 0;
        rewind_instructions(dec);
    }
    for (;;) {
        while (dec->half_index < dec->half_count) {
            int ret = execute_half(stream, &dec->half[dec->half_index]);
            if (ret != 0) {
                return ret;
            }
            dec->half_index++;
            /* Summing while the bytes just written are still in the cache saves a pass over a
             * window that no longer fits in it. */
            if (dec->tgt_pos - dec->summed >= SUM_CHUNK && checks_sum(stream)) {
                sum_target(dec);
            }
        }
        if (dec->inst == dec->inst_end) {
            return finish_window(stream);
        }
        int ret = decode_instruction(stream);
        if (ret != 0) {
            return ret;
        }
    }
}

/* Takes no more than this window's sections still lack, so bytes of the next window remain in the
   caller's input. It may return with the sections incomplete; the caller compares sections_have
   with sections_need. */
static int read_sections(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    size_t want = dec->sections_need - dec->sections_have;
    size_t take = stream->avail_in < want ? stream->avail_in : want;
    /* Grows with the bytes that actually arrive, so a window that announces large sections
     * without sending them costs nothing. */
    /* At least one byte, so that an empty window's cursors still point into a buffer. */
    size_t limit = dec->sections_need > 0 ? dec->sections_need : 1;
    if (grow(dec, &dec->sections, dec->sections_have + take > 0 ? dec->sections_have + take : 1,
             dec->sections_have, limit) != 0) {
        return fail(stream, XD3_NOMEM, "out of memory");
    }
    /* With no input next_in may be NULL, which memcpy must not be given even for 0 bytes. */
    if (take > 0) {
        memcpy(dec->sections.bytes + dec->sections_have, stream->next_in, take);
    }
    stream->next_in += take;
    stream->avail_in -= take;
    dec->sections_have += take;
    return 0;
}

/* Reads the window header field of the current state; 1 when a field completed, 0 when input ran
 * out, a failure code otherwise. */
static int window_header_step(xd3_stream* stream) {
    xd3_decoder* dec = stream->dec;
    uint64_t value;
    uint8_t byte;
    int got;
    switch (dec->state) {
        case ST_CPYLEN:
            if ((got = take_varint(stream, &value)) != 1) {
                return got;
            }
            /* Keeping the length within 32 bits means that adding a target position to it cannot
               overflow the 64-bit copy addresses. */
            if (value > UINT32_MAX) {
                return invalid(stream, "invalid copy window length");
            }
            dec->cpy_len = value;
            dec->state = ST_CPYOFF;
            return 1;
        case ST_CPYOFF:
            if ((got = take_varint(stream, &value)) != 1) {
                return got;
            }
            /* Ensures that cpy_off + cpy_len, and thus any position inside the segment, fits in 64
               bits. */
            if (value > UINT64_MAX - dec->cpy_len) {
                return invalid(stream, "invalid copy window offset");
            }
            dec->cpy_off = value;
            dec->state = ST_ENCLEN;
            return 1;
        case ST_ENCLEN:
            if ((got = take_varint(stream, &value)) != 1) {
                return got;
            }
            dec->enclen = value;
            /* Reset after the enclen field itself has been taken, because that length covers only
               the bytes that follow it. */
            dec->counted = 0;
            dec->state = ST_TGTLEN;
            return 1;
        case ST_TGTLEN:
            if ((got = take_varint(stream, &value)) != 1) {
                return got;
            }
            if (value > XD3_HARDMAXWINSIZE) {
                return invalid(stream, "invalid target window length: above 16 MiB");
            }
            dec->tgt_len = (uint32_t)value;
            dec->state = ST_DELIND;
            return 1;
        case ST_DELIND:
            if (!take_byte(stream, &byte)) {
                return 0;
            }
            if (byte & ~7u) {
                return invalid(stream, "invalid delta indicator");
            }
            /* Without a compressor id in the file header there would be nothing to create a
               decompressor from. */
            if (byte != 0 && !(dec->hdr_ind & HDR_SECONDARY)) {
                return invalid(stream, "invalid delta indicator: no secondary compressor");
            }
            dec->del_ind = byte;
            dec->state = ST_DATALEN;
            return 1;
        case ST_DATALEN:
        case ST_INSTLEN:
        case ST_ADDRLEN: {
            /* Gives SECTION_DATA, SECTION_INST or SECTION_ADDR from the state's distance to
               ST_DATALEN. */
            int kind = (int)(dec->state - ST_DATALEN);
            if ((got = take_varint(stream, &value)) != 1) {
                return got;
            }
            /* A compressed section is allowed 16 bytes more than the limit on its decompressed
               size. */
            uint64_t limit = section_limit(dec, kind) + ((dec->del_ind & (1 << kind)) ? 16 : 0);
            if (value > limit) {
                return invalid(stream, "invalid section length: too large for its window");
            }
            dec->section_len[kind] = value;
            if (dec->state != ST_ADDRLEN) {
                dec->state++;
                return 1;
            }
            if (dec->win_ind & WIN_ADLER32) {
                dec->checksum = 0;
                dec->checksum_pos = 0;
                dec->state = ST_CKSUM;
                return 1;
            }
            got = start_window_sections(stream);
            return got != 0 ? got : 1;
        }
        case ST_CKSUM:
            /* Big-endian, and resumable after any byte because the count is kept in checksum_pos. */
            while (dec->checksum_pos < 4) {
                if (!take_byte(stream, &byte)) {
                    return 0;
                }
                dec->checksum = (dec->checksum << 8) | byte;
                dec->checksum_pos++;
            }
            got = start_window_sections(stream);
            return got != 0 ? got : 1;
        default:
            return fail(stream, XD3_INTERNAL, "decoder state corrupted");
    }
}

/* Reads the file header's field of the current state, with the same results. */
static int file_header_step(xd3_stream* stream) {
    static const uint8_t magic[4] = {0xd6, 0xc3, 0xc4, 0x00};
    xd3_decoder* dec = stream->dec;
    uint8_t byte;
    uint64_t value;
    int got;
    switch (dec->state) {
        case ST_MAGIC:
            while (dec->magic_pos < sizeof magic) {
                if (!take_byte(stream, &byte)) {
                    return 0;
                }
                if (byte != magic[dec->magic_pos]) {
                    return fail(
                        stream, XD3_INVALID_INPUT,
                        dec->magic_pos < 3 ? "not a VCDIFF patch" : "unsupported VCDIFF version");
                }
                dec->magic_pos++;
            }
            dec->state = ST_HDR_IND;
            return 1;
        case ST_HDR_IND:
            if (!take_byte(stream, &byte)) {
                return 0;
            }
            if (byte & ~7u) {
                return invalid(stream, "invalid header indicator");
            }
            /* Refused because decoding relies on the default table built by xd3_config_stream. */
            if (byte & HDR_CODETABLE) {
                return fail(stream, XD3_UNIMPLEMENTED,
                            "application-defined code tables are not supported");
            }
            dec->hdr_ind = byte;
            dec->state = (byte & HDR_SECONDARY) ? ST_SECOND_ID : ST_APPLEN;
            return 1;
        case ST_SECOND_ID:
            if (!take_byte(stream, &byte)) {
                return 0;
            }
            if (byte != VM_SECONDARY_DJW && byte != VM_SECONDARY_LZMA && byte != VM_SECONDARY_FGK) {
                return invalid(stream, "invalid secondary compressor id");
            }
            dec->secondary_id = byte;
            dec->state = ST_APPLEN;
            return 1;
        case ST_APPLEN:
            /* Moves on without taking a byte, so a header with no application data is complete as
               soon as its previous field is. */
            if (!(dec->hdr_ind & HDR_APPHEADER)) {
                dec->state = ST_WIN_IND;
                return 1;
            }
            if ((got = take_varint(stream, &value)) != 1) {
                return got;
            }
            dec->app_left = value;
            dec->state = ST_APPDAT;
            return 1;
        case ST_APPDAT: {
            /* Only skipped: nothing here needs the file names it carries. */
            size_t take = stream->avail_in;
            if (take > dec->app_left) {
                take = (size_t)dec->app_left;
            }
            stream->next_in += take;
            stream->avail_in -= take;
            dec->app_left -= take;
            /* Input ran out before the end of the data. A length of 0 does not stop here and
               passes even when no input is left. */
            if (dec->app_left > 0) {
                return 0;
            }
            dec->state = ST_WIN_IND;
            return 1;
        }
        default:
            return fail(stream, XD3_INTERNAL, "decoder state corrupted");
    }
}

/* Each call runs until there is something to tell the caller. XD3_INPUT asks for more bytes and
   XD3_GETSRCBLK for block getblkno; XD3_GOTHEADER, XD3_WINSTART, XD3_OUTPUT and XD3_WINFINISH
   report progress, and the caller simply calls again. Unused input stays in next_in and avail_in. */
int xd3_decode_input(xd3_stream* stream) {
    if (stream == NULL || stream->dec == NULL) {
        return XD3_INTERNAL;
    }
    xd3_decoder* dec = stream->dec;
    if (dec->failure != 0) {
        return dec->failure;
    }
    /* The caller must have put the requested block in curblk, with curblkno equal to getblkno and
       onblk no larger than blksize. Without this test make_source_copy could ask for the same
       block forever or read past the end of it. */
    if (dec->waiting_block) {
        xd3_source* source = dec->source;
        if (source->curblk == NULL || source->curblkno != source->getblkno ||
            source->onblk > source->blksize) {
            return fail(stream, XD3_INTERNAL, "source block not served as requested");
        }
        dec->waiting_block = 0;
    }
    for (;;) {
        int got;
        switch (dec->state) {
            case ST_MAGIC:
            case ST_HDR_IND:
            case ST_SECOND_ID:
            case ST_APPLEN:
            case ST_APPDAT:
                /* The step functions return 1, 0 or a failure code, so this test depends on
                   failure codes being negative. */
                if ((got = file_header_step(stream)) < 0) {
                    return got;
                }
                if (got == 0) {
                    return XD3_INPUT;
                }
                /* Reached whether or not there was application data. No window byte has been taken
                   yet, so the caller can still set the source now. */
                if (dec->state == ST_WIN_IND) {
                    dec->header_done = 1;
                    return XD3_GOTHEADER;
                }
                break;
            case ST_WIN_IND: {
                uint8_t byte;
                if (!take_byte(stream, &byte)) {
                    return XD3_INPUT;
                }
                /* A window copies from the source or from the earlier target, never from both. */
                if ((byte & ~7u) ||
                    (byte & (WIN_SOURCE | WIN_TARGET)) == (WIN_SOURCE | WIN_TARGET)) {
                    return invalid(stream, "invalid window indicator");
                }
                dec->win_ind = byte;
                /* Windows without a copy segment skip the states that set these, and leftovers
                   from the last window would make its addresses point into a segment that is not
                   there. */
                dec->cpy_len = 0;
                dec->cpy_off = 0;
                dec->state = (byte & (WIN_SOURCE | WIN_TARGET)) ? ST_CPYLEN : ST_ENCLEN;
                return XD3_WINSTART;
            }
            case ST_SECTIONS: {
                int ret = read_sections(stream);
                if (ret != 0) {
                    return ret;
                }
                /* Execution starts only once every section byte is there, so the instruction code
                   never has to wait for input. */
                if (dec->sections_have < dec->sections_need) {
                    return XD3_INPUT;
                }
                if ((ret = start_execution(stream)) != 0) {
                    return ret;
                }
                break;
            }
            case ST_EXEC:
                /* The state remains ST_EXEC after XD3_GETSRCBLK, which brings the next call back
                   here. */
                return execute(stream);
            case ST_FINISH:
                dec->state = ST_WIN_IND;
                return XD3_WINFINISH;
            default:
                if ((got = window_header_step(stream)) < 0) {
                    return got;
                }
                if (got == 0) {
                    return XD3_INPUT;
                }
                break;
        }
    }
}

/* 5552 is the most bytes whose sums cannot overflow 32 bits before the modulo. */
enum { ADLER_BASE = 65521, ADLER_NMAX = 5552 };

/* a is the running sum of the bytes and b the sum of all values of a, both modulo 65521. Starting
   from 1, the bytes 1 and 2 take a to 2 and 4 and b to 2 and 6, giving 0x00060004. A result can be
   passed back in as adler to continue over more data. */
static uint32_t adler32_scalar(uint32_t adler, const uint8_t* data, size_t len) {
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
    while (len > 0) {
        size_t n = len < ADLER_NMAX ? len : ADLER_NMAX;
        len -= n;
        /* Unrolled by eight. ADLER_NMAX is 8 * 694, so the loop below has work only in the last,
           shorter chunk. */
        while (n >= 8) {
            a += data[0];
            b += a;
            a += data[1];
            b += a;
            a += data[2];
            b += a;
            a += data[3];
            b += a;
            a += data[4];
            b += a;
            a += data[5];
            b += a;
            a += data[6];
            b += a;
            a += data[7];
            b += a;
            data += 8;
            n -= 8;
        }
        while (n > 0) {
            a += *data++;
            b += a;
            n--;
        }
        a %= ADLER_BASE;
        b %= ADLER_BASE;
    }
    return (b << 16) | a;
}

#if defined(__x86_64__)
#include <immintrin.h>

static uint32_t sum_lanes(__m256i v) __attribute__((target("avx2")));
/* Adds the eight 32-bit lanes: the upper half onto the lower, then pairs, then neighbours, until
   the lowest lane holds the total modulo 2^32. */
static uint32_t sum_lanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

/* The checksum runs over every decoded byte, so it is worth 32 bytes a step: per block, the byte
 * sum goes to a and each byte weighted by how many sums of b it still enters goes to b. */
static uint32_t adler32_avx2(uint32_t adler, const uint8_t* data, size_t len)
    __attribute__((target("avx2")));
static uint32_t adler32_avx2(uint32_t adler, const uint8_t* data, size_t len) {
    /* In a block of 32 bytes the first is counted in 32 successive values of a and the last in
       only one. */
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
    while (len >= 32) {
        size_t blocks = len / 32;
        /* 5552 / 32 gives 173 blocks, or 5536 bytes, between reductions. With every byte 255 and a
           and b at their largest, b reaches 4271020320, still below 2^32. */
        if (blocks > ADLER_NMAX / 32) {
            blocks = ADLER_NMAX / 32;
        }
        len -= blocks * 32;
        __m256i byte_sums = zero, prefix_sums = zero, weighted = zero;
        for (size_t i = 0; i < blocks; i++) {
            __m256i bytes = _mm256_loadu_si256((const __m256i*)data);
            data += 32;
            /* Must come before byte_sums is updated: each block adds the sum of the blocks before
               it, because their bytes enter b 32 more times. For three blocks with sums s0, s1 and
               s2 this gives 2 * s0 + s1. */
            prefix_sums = _mm256_add_epi32(prefix_sums, byte_sums);
            byte_sums = _mm256_add_epi32(byte_sums, _mm256_sad_epu8(bytes, zero));
            weighted = _mm256_add_epi32(
                weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
        }
        /* Uses a as it was before these blocks, since that starting value enters b once per byte;
           a must therefore be updated afterwards. */
        b += a * 32 * (uint32_t)blocks + 32 * sum_lanes(prefix_sums) + sum_lanes(weighted);
        a += sum_lanes(byte_sums);
        a %= ADLER_BASE;
        b %= ADLER_BASE;
    }
    /* Finishes the fewer than 32 bytes that remain, and also handles inputs too short for the
       loop. */
    return adler32_scalar((b << 16) | a, data, len);
}
#endif

/* Picks the AVX2 version at run time, so the program still runs on x86-64 processors without it;
   both versions give the same sum. Pass 1 as adler to start a new checksum. */
uint32_t xd3_adler32(uint32_t adler, const uint8_t* data, size_t len) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        return adler32_avx2(adler, data, len);
    }
#endif
    return adler32_scalar(adler, data, len);
}
