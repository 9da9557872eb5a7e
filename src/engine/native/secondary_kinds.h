/* The three secondary formats behind the dispatch of secondary.c. Each keeps its own state object,
 * created once per section kind and kept across windows, and reports through static texts. */
#ifndef VM_SECONDARY_KINDS_H
#define VM_SECONDARY_KINDS_H

#include <stddef.h>
#include <stdint.h>

typedef struct vm_secondary_kind {
    /* NULL when memory ran out. */
    void* (*create)(void);
    /* Called only with out_size > 0; must fill exactly out_size bytes and use all of `in`. */
    int (*decode)(void* state, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size,
                  const char** message);
    void (*destroy)(void* state);
} vm_secondary_kind;

extern const vm_secondary_kind vm_secondary_lzma_kind;
extern const vm_secondary_kind vm_secondary_djw_kind;
extern const vm_secondary_kind vm_secondary_fgk_kind;

/* Texts shared by the formats. */
extern const char VM_SECONDARY_TRUNCATED[];
extern const char VM_SECONDARY_UNUSED_INPUT[];
extern const char VM_SECONDARY_TRAILING_INPUT[];
extern const char VM_SECONDARY_NO_MEMORY[];

#endif
