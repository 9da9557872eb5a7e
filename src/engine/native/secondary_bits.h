/* Bit input of the two Huffman formats. xdelta3 fills each byte from its least significant bit
 * up, and numbers of several bits arrive most significant bit first. Bits are buffered 64 at a
 * time; a byte counts as read once any of its bits has been taken, which is how the formats
 * decide that a section left input unused. */
#ifndef VM_SECONDARY_BITS_H
#define VM_SECONDARY_BITS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word refill below reads bytes in little-endian order"
#endif

typedef struct vm_bits {
    const uint8_t* next; /* first byte not yet in `window` */
    const uint8_t* end;
    uint64_t window; /* buffered bits, the next one in bit 0; zeros past the input's end */
    unsigned count;  /* buffered bits that belong to the input */
} vm_bits;

static inline void vm_bits_init(vm_bits* bits, const uint8_t* in, size_t size) {
    bits->next = in;
    bits->end = size == 0 ? in : in + size; /* an empty input may come as a null pointer */
    bits->window = 0;
    bits->count = 0;
}

/* Afterwards at least 56 bits are buffered, unless the input ends sooner; never 64, which the
 * word refill could not shift by. */
static inline void vm_bits_refill(vm_bits* bits) {
    if (bits->end - bits->next >= 8) {
        uint64_t word;
        memcpy(&word, bits->next, sizeof word);
        /* Bits of a byte that only partly fits come back, unchanged, with the next refill. */
        bits->window |= word << bits->count;
        bits->next += (63 - bits->count) >> 3;
        bits->count |= 56;
        return;
    }
    while (bits->count < 56 && bits->next < bits->end) {
        bits->window |= (uint64_t)*bits->next++ << bits->count;
        bits->count += 8;
    }
}

static inline void vm_bits_skip(vm_bits* bits, unsigned n) {
    bits->window >>= n;
    bits->count -= n;
}

/* Reads a number of `n` bits (n <= 16), most significant first. Returns 0, or -1 at the end of
 * the input. */
static inline int vm_bits_read_number(vm_bits* bits, unsigned n, unsigned* value) {
    if (bits->count < n) {
        vm_bits_refill(bits);
        if (bits->count < n) {
            return -1;
        }
    }
    unsigned v = 0;
    for (unsigned i = 0; i < n; i++) {
        v = (v << 1) | (unsigned)((bits->window >> i) & 1u);
    }
    vm_bits_skip(bits, n);
    *value = v;
    return 0;
}

/* True when every byte of the input has had at least one bit taken and the bits left over in
 * the last one are zero, as the encoder leaves them (Debian's xdelta3 checks this as well). */
static inline int vm_bits_all_used(const vm_bits* bits) {
    return bits->next == bits->end && bits->count < 8 &&
           (bits->window & ((1u << bits->count) - 1u)) == 0;
}

#endif
