/* DJW sections: static Huffman coding with up to 8 code tables. A section holds, in order: the
 * number of tables; for several tables, the size of the sectors that each pick one table; a code
 * for code lengths; the code lengths of every table, move-to-front and run-length coded; for
 * several tables, the selector code and the table chosen for each sector, coded the same way;
 * then the bytes, sector by sector. Nothing is carried from one section to the next. */
#include <stdlib.h>
#include <string.h>

#include "secondary_bits.h"
#include "secondary_kinds.h"

enum {
    ALPHABET = 256,
    MAX_TABLES = 8,
    TABLE_COUNT_BITS = 3,
    SECTOR_SIZE_BITS = 5,
    SECTOR_SIZE_UNIT = 5,
    MAX_CODE_LENGTH = 20,
    /* The lengths 0..20 move to the front of a list and are sent as list positions; positions
     * 1..20 are symbols 2..21, and symbols 0 and 1 spell the length of a run of the front one. */
    LENGTH_SYMBOLS = MAX_CODE_LENGTH + 2,
    LENGTH_LIST = MAX_CODE_LENGTH + 1,
    /* Lengths of the first 7 length symbols are always sent, then 4 bits say how many more. */
    LENGTH_SYMBOLS_ALWAYS = 7,
    EXTRA_COUNT_BITS = 4,
    LENGTH_CODE_BITS = 4,
    SELECTOR_CODE_BITS = 3,
    /* Codes up to this length resolve with one table look-up; longer ones are rare. */
    FAST_BITS = 11,
};

/* Where xdelta3 expects each code length to sit in the list before the first one is sent: 0 first,
 * then the common lengths 4 to 8, then the others from the most to the least likely. */
static const uint8_t INITIAL_LENGTH_ORDER[LENGTH_LIST] = {0,  4,  5, 6,  7,  8,  9,  10, 3,  11, 2,
                                                          12, 13, 1, 14, 15, 16, 17, 18, 19, 20};

static const char OVERSUBSCRIBED[] = "invalid DJW section: over-subscribed code lengths";
static const char UNDEFINED_CODE[] = "invalid DJW section: undefined code";
static const char RUN_OVERFLOW[] = "invalid DJW section: run longer than the table";
static const char LOST_SYMBOL[] = "invalid DJW section: symbols left over after the last table";

/* A canonical prefix code: codes of one length are consecutive and follow the symbol order, and
 * each code is sent first bit first, which is the most significant bit of the code. */
typedef struct code {
    /* Indexed by the next FAST_BITS input bits: symbol | length << 8, or 0 when the code is
     * longer than FAST_BITS or no code starts with these bits. */
    uint16_t fast[1u << FAST_BITS];
    unsigned fast_mask;
    unsigned max_length;
    uint16_t count[MAX_CODE_LENGTH + 1];
    uint8_t sorted[ALPHABET]; /* symbols by length, then by value */
} code;

typedef struct djw_state {
    code tables[MAX_TABLES];
    code lengths_code;
    code selector_code;
    uint8_t lengths[MAX_TABLES * ALPHABET];
    uint8_t* selectors;
    size_t selectors_capacity;
} djw_state;

static unsigned reverse_bits(unsigned value, unsigned n) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < n; i++) {
        reversed = (reversed << 1) | ((value >> i) & 1u);
    }
    return reversed;
}

/* Every length of `lengths` is at most MAX_CODE_LENGTH. A code that leaves bit patterns unused
 * is accepted, as xdelta3 does: only reading such a pattern fails. */
static int build_code(code* c, const uint8_t* lengths, unsigned symbols, const char** message) {
    memset(c->count, 0, sizeof c->count);
    for (unsigned s = 0; s < symbols; s++) {
        c->count[lengths[s]]++;
    }
    c->count[0] = 0;
    long available = 1;
    unsigned offsets[MAX_CODE_LENGTH + 2];
    offsets[1] = 0;
    c->max_length = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; len++) {
        available = available * 2 - c->count[len];
        if (available < 0) {
            *message = OVERSUBSCRIBED;
            return 1;
        }
        if (c->count[len] != 0) {
            c->max_length = len;
        }
        offsets[len + 1] = offsets[len] + c->count[len];
    }
    for (unsigned s = 0; s < symbols; s++) {
        if (lengths[s] != 0) {
            c->sorted[offsets[lengths[s]]++] = (uint8_t)s;
        }
    }

    const unsigned fast_bits = c->max_length < FAST_BITS ? c->max_length : FAST_BITS;
    c->fast_mask = (1u << fast_bits) - 1u;
    memset(c->fast, 0, sizeof c->fast[0] << fast_bits);
    unsigned next_code = 0, index = 0;
    for (unsigned len = 1; len <= fast_bits; len++) {
        for (unsigned i = 0; i < c->count[len]; i++, index++, next_code++) {
            const uint16_t entry = (uint16_t)(c->sorted[index] | len << 8);
            for (unsigned pattern = reverse_bits(next_code, len); pattern < (1u << fast_bits);
                 pattern += 1u << len) {
                c->fast[pattern] = entry;
            }
        }
        next_code <<= 1;
    }
    return 0;
}

/* Walks the code one length at a time, for codes the table does not resolve. */
static int decode_slowly(const code* c, vm_bits* bits, unsigned* symbol, const char** message) {
    unsigned value = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= c->max_length; len++) {
        value |= (unsigned)(bits->window >> (len - 1)) & 1u;
        const unsigned count = c->count[len];
        if (value < first + count) {
            if (len > bits->count) {
                *message = VM_SECONDARY_TRUNCATED;
                return 1;
            }
            vm_bits_skip(bits, len);
            *symbol = c->sorted[index + value - first];
            return 0;
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    *message = bits->next == bits->end && bits->count < c->max_length ? VM_SECONDARY_TRUNCATED
                                                                      : UNDEFINED_CODE;
    return 1;
}

static inline int decode_symbol(const code* c, vm_bits* bits, unsigned* symbol,
                                const char** message) {
    if (bits->count < MAX_CODE_LENGTH) {
        vm_bits_refill(bits);
    }
    const unsigned entry = c->fast[bits->window & c->fast_mask];
    const unsigned len = entry >> 8;
    if (len == 0) {
        return decode_slowly(c, bits, symbol, message);
    }
    if (len > bits->count) {
        *message = VM_SECONDARY_TRUNCATED;
        return 1;
    }
    vm_bits_skip(bits, len);
    *symbol = entry & 0xFFu;
    return 0;
}

/* Decodes `total` values sent as move-to-front positions with runs: symbols 0 and 1 are the
 * binary digits (least significant first, each one counted plus one) of how often the front
 * value repeats, and symbol k >= 2 moves position k - 1 to the front and yields it. From
 * `skip_distance` on, a position whose value `skip_distance` places back is 0 is 0 itself and
 * costs no symbol (used: a byte absent from the first table is absent from all). The code has
 * one symbol more than `list` has places, so every position it names exists. */
static int decode_move_to_front(const code* c, vm_bits* bits, uint8_t* list, size_t total,
                                size_t skip_distance, uint8_t* values, const char** message) {
    size_t repeat = 0;
    unsigned run_digit = 0;
    unsigned pending = 0; /* list position to yield next, 0 for none */
    for (size_t n = 0; n < total; n++) {
        if (skip_distance != 0 && n >= skip_distance && values[n - skip_distance] == 0) {
            values[n] = 0;
            continue;
        }
        if (repeat == 0 && pending == 0) {
            unsigned symbol;
            if (decode_symbol(c, bits, &symbol, message) != 0) {
                return 1;
            }
            if (symbol <= 1) {
                /* Each digit is checked against what is left, so run_digit stays below the
                 * width of size_t. */
                repeat = (size_t)(symbol + 1) << run_digit;
                run_digit++;
                if (repeat > total - n) {
                    *message = RUN_OVERFLOW;
                    return 1;
                }
            } else {
                pending = symbol - 1;
                run_digit = 0;
            }
        }
        if (repeat != 0) {
            values[n] = list[0];
            repeat--;
        } else {
            const uint8_t value = list[pending];
            memmove(list + 1, list, pending);
            list[0] = value;
            values[n] = value;
            pending = 0;
        }
    }
    if (repeat != 0 || pending != 0) {
        *message = repeat != 0 ? RUN_OVERFLOW : LOST_SYMBOL;
        return 1;
    }
    return 0;
}

static int read_number(vm_bits* bits, unsigned n, unsigned* value, const char** message) {
    if (vm_bits_read_number(bits, n, value) != 0) {
        *message = VM_SECONDARY_TRUNCATED;
        return 1;
    }
    return 0;
}

static int read_tables(djw_state* state, vm_bits* bits, unsigned tables, const char** message) {
    unsigned extra;
    if (read_number(bits, EXTRA_COUNT_BITS, &extra, message) != 0) {
        return 1;
    }
    uint8_t length_lengths[LENGTH_SYMBOLS] = {0};
    for (unsigned i = 0; i < LENGTH_SYMBOLS_ALWAYS + extra; i++) {
        unsigned len;
        if (read_number(bits, LENGTH_CODE_BITS, &len, message) != 0) {
            return 1;
        }
        length_lengths[i] = (uint8_t)len;
    }
    if (build_code(&state->lengths_code, length_lengths, LENGTH_SYMBOLS, message) != 0) {
        return 1;
    }
    uint8_t list[LENGTH_LIST];
    memcpy(list, INITIAL_LENGTH_ORDER, sizeof list);
    if (decode_move_to_front(&state->lengths_code, bits, list, (size_t)tables * ALPHABET, ALPHABET,
                             state->lengths, message) != 0) {
        return 1;
    }
    for (unsigned t = 0; t < tables; t++) {
        if (build_code(&state->tables[t], state->lengths + t * ALPHABET, ALPHABET, message) != 0) {
            return 1;
        }
    }
    return 0;
}

static int read_selectors(djw_state* state, vm_bits* bits, unsigned tables, size_t sectors,
                          const char** message) {
    uint8_t selector_lengths[MAX_TABLES + 1];
    for (unsigned i = 0; i < tables + 1; i++) {
        unsigned len;
        if (read_number(bits, SELECTOR_CODE_BITS, &len, message) != 0) {
            return 1;
        }
        selector_lengths[i] = (uint8_t)len;
    }
    if (build_code(&state->selector_code, selector_lengths, tables + 1, message) != 0) {
        return 1;
    }
    if (sectors > state->selectors_capacity) {
        uint8_t* grown = realloc(state->selectors, sectors);
        if (grown == NULL) {
            *message = VM_SECONDARY_NO_MEMORY;
            return 1;
        }
        state->selectors = grown;
        state->selectors_capacity = sectors;
    }
    uint8_t list[MAX_TABLES];
    for (unsigned t = 0; t < tables; t++) {
        list[t] = (uint8_t)t;
    }
    return decode_move_to_front(&state->selector_code, bits, list, sectors, 0, state->selectors,
                                message);
}

static int djw_decode(void* opaque, const uint8_t* in, size_t in_size, uint8_t* out,
                      size_t out_size, const char** message) {
    djw_state* state = opaque;
    vm_bits bits;
    vm_bits_init(&bits, in, in_size);

    unsigned tables;
    if (read_number(&bits, TABLE_COUNT_BITS, &tables, message) != 0) {
        return 1;
    }
    tables += 1;
    size_t sector_size = out_size;
    if (tables > 1) {
        unsigned units;
        if (read_number(&bits, SECTOR_SIZE_BITS, &units, message) != 0) {
            return 1;
        }
        sector_size = (size_t)(units + 1) * SECTOR_SIZE_UNIT;
    }
    const size_t sectors = 1 + (out_size - 1) / sector_size;

    if (read_tables(state, &bits, tables, message) != 0) {
        return 1;
    }
    if (tables > 1 && read_selectors(state, &bits, tables, sectors, message) != 0) {
        return 1;
    }

    uint8_t* at = out;
    for (size_t sector = 0; sector < sectors; sector++) {
        const code* c = &state->tables[tables > 1 ? state->selectors[sector] : 0];
        const size_t left = (size_t)(out + out_size - at);
        uint8_t* const sector_end = at + (left < sector_size ? left : sector_size);
        while (at < sector_end) {
            unsigned symbol;
            if (decode_symbol(c, &bits, &symbol, message) != 0) {
                return 1;
            }
            *at++ = (uint8_t)symbol;
        }
    }
    if (!vm_bits_all_used(&bits)) {
        *message = VM_SECONDARY_TRAILING_INPUT;
        return 1;
    }
    return 0;
}

static void* djw_create(void) {
    return calloc(1, sizeof(djw_state));
}

static void djw_destroy(void* opaque) {
    djw_state* state = opaque;
    free(state->selectors);
    free(state);
}

const vm_secondary_kind vm_secondary_djw_kind = {djw_create, djw_decode, djw_destroy};
