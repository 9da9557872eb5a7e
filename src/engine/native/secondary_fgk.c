/* FGK sections: adaptive Huffman coding (Knuth, "Dynamic Huffman Coding"), as xdelta3 does it.
 * The tree lives as long as the patch: every section of a kind continues from the tree the
 * previous one left, so the updates below must match xdelta3's step for step, down to which of
 * two equal nodes moves where.
 *
 * The tree: leaves for the bytes seen so far, and one "zero" leaf that stands for all unseen bytes,
 * kept in a list of their own. A byte is sent as the path from the root (0 left, 1 right); an
 * unseen one as the path to the zero leaf followed by its place in the list of unseen bytes.
 * All nodes also stand in one sequence ordered by weight, the root last, and nodes of equal
 * weight form a block whose leader is its last node. */
#include <stdlib.h>

#include "secondary_bits.h"
#include "secondary_kinds.h"

enum {
    ALPHABET = 256,
    NODES = 2 * ALPHABET - 1,
    /* As many as xdelta3 provides: blocks come and go with weights, never more than this. */
    BLOCKS = 2 * NODES,
    NONE = -1,
};

static const char BAD_INDEX[] = "invalid FGK section: unseen-byte index out of range";
static const char TOO_MANY[] = "invalid FGK section: more symbols than the tree can count";
static const char BROKEN_TREE[] = "invalid FGK section: code tree out of order";

typedef struct node {
    uint32_t weight;
    int16_t parent;
    /* For an unseen byte: the previous and next unseen bytes. */
    int16_t left_child, right_child;
    /* Neighbours in the weight order. */
    int16_t left, right;
    int16_t block;
} node;

typedef struct fgk_state {
    node nodes[NODES];
    int16_t leaders[BLOCKS]; /* leader of a block in use, next free block otherwise */
    int16_t free_block;
    int16_t root;
    int16_t zeros; /* first unseen byte: the zero leaf, NONE once all are seen */
    int16_t next_internal;
    unsigned zero_count; /* unseen bytes, but stays 1 after the last one */
    unsigned index_bits; /* bits of an index into the unseen bytes */
    int broken;          /* set by a tree operation that found the tree inconsistent */
} fgk_state;

static void set_zero_count(fgk_state* h, unsigned count) {
    unsigned exponent = 0;
    while ((2u << exponent) <= count) {
        exponent++;
    }
    h->zero_count = count;
    h->index_bits = exponent + (count != (1u << exponent));
}

static void* fgk_create(void) {
    fgk_state* h = malloc(sizeof *h);
    if (h == NULL) {
        return NULL;
    }
    for (int i = 0; i < NODES; i++) {
        h->nodes[i] = (node){0, NONE, NONE, NONE, NONE, NONE, NONE};
    }
    for (int i = 0; i < ALPHABET; i++) {
        h->nodes[i].left_child = (int16_t)(i - 1);
        h->nodes[i].right_child = (int16_t)(i + 1 < ALPHABET ? i + 1 : NONE);
    }
    for (int i = 0; i < BLOCKS; i++) {
        h->leaders[i] = (int16_t)(i + 1 < BLOCKS ? i + 1 : NONE);
    }
    h->free_block = 0;
    h->root = 0;
    h->zeros = 0;
    h->next_internal = ALPHABET;
    set_zero_count(h, ALPHABET);
    h->broken = 0;
    return h;
}

static void fgk_destroy(void* state) {
    free(state);
}

static int16_t make_block(fgk_state* h, int16_t leader) {
    const int16_t block = h->free_block;
    if (block == NONE) {
        h->broken = 1;
        return 0;
    }
    h->free_block = h->leaders[block];
    h->leaders[block] = leader;
    return block;
}

static void free_block(fgk_state* h, int16_t block) {
    h->leaders[block] = h->free_block;
    h->free_block = block;
}

/* Checked access for the few links that a consistent tree always has. */
static node* at(fgk_state* h, int16_t index) {
    if (index < 0) {
        h->broken = 1;
        return &h->nodes[0];
    }
    return &h->nodes[index];
}

/* Exchanges the places of a and b (a left of b) in the weight order. */
static void swap_in_order(fgk_state* h, int16_t a, int16_t b) {
    node *na = &h->nodes[a], *nb = &h->nodes[b];
    const int16_t a_left = na->left, a_right = na->right;
    const int16_t b_left = nb->left, b_right = nb->right;
    if (a_right == b) {
        na->left = b;
        nb->right = a;
    } else {
        na->left = b_left;
        nb->right = a_right;
        at(h, b_left)->right = a;
        at(h, a_right)->left = b;
    }
    na->right = b_right;
    nb->left = a_left;
    at(h, b_right)->left = a;
    if (a_left != NONE) {
        h->nodes[a_left].right = b;
    }
}

/* Exchanges the places of a and b (with their subtrees) in the tree. */
static void swap_in_tree(fgk_state* h, int16_t a, int16_t b) {
    node *na = &h->nodes[a], *nb = &h->nodes[b];
    node *pa = at(h, na->parent), *pb = at(h, nb->parent);
    int16_t* slot_a = pa->right_child == a ? &pa->right_child : &pa->left_child;
    int16_t* slot_b = pb->right_child == b ? &pb->right_child : &pb->left_child;
    *slot_a = b;
    *slot_b = a;
    const int16_t parent = na->parent;
    na->parent = nb->parent;
    nb->parent = parent;
}

/* Before a node's weight grows, it takes the place of its block's leader. */
static void move_to_block_end(fgk_state* h, int16_t n) {
    node* nn = &h->nodes[n];
    if (nn->block == NONE) {
        h->broken = 1;
        return;
    }
    /* A block freed while still named would hold a free-list link instead of a node. */
    const int16_t leader = h->leaders[nn->block];
    if (leader < 0 || leader >= NODES) {
        h->broken = 1;
        return;
    }
    if (leader == n || leader == nn->parent || nn->weight == 0) {
        return;
    }
    swap_in_order(h, n, leader);
    swap_in_tree(h, n, leader);
    h->leaders[nn->block] = n;
}

/* Moves the leader n, whose weight is about to grow by one, into the block of the next weight. */
static void promote(fgk_state* h, int16_t n) {
    node* nn = &h->nodes[n];
    if (nn->weight == 0) {
        return;
    }
    const int16_t right = nn->right, left = nn->left;
    const int16_t block = nn->block;
    if (block == NONE) {
        h->broken = 1;
        return;
    }
    node* nr = at(h, right);
    const int joins_right = nn->weight == nr->weight - 1 && right != h->root;

    /* The parent of the zero leaf, whose right child (its left neighbour) has already grown. */
    if (left == nn->right_child && nn->left_child != NONE && h->nodes[nn->left_child].weight == 0) {
        if (joins_right) {
            free_block(h, block);
            nn->block = nr->block;
            at(h, left)->block = nr->block;
        }
        return;
    }
    if (left == h->zeros) {
        return;
    }
    node* nl = at(h, left);
    if (nl->block == block) {
        h->leaders[block] = left;
    } else {
        free_block(h, block);
    }
    nn->block = joins_right ? nr->block : make_block(h, n);
}

/* Takes `symbol` out of the list of unseen bytes. */
static void remove_unseen(fgk_state* h, int16_t symbol) {
    if (h->zero_count == 1) {
        return;
    }
    set_zero_count(h, h->zero_count - 1);
    node* ns = &h->nodes[symbol];
    if (ns->left_child == NONE) {
        h->zeros = ns->right_child;
        at(h, h->zeros)->left_child = NONE;
    } else if (ns->right_child == NONE) {
        h->nodes[ns->left_child].right_child = NONE;
    } else {
        h->nodes[ns->right_child].left_child = ns->left_child;
        h->nodes[ns->left_child].right_child = ns->right_child;
    }
}

/* A first sighting: the zero leaf splits into a new internal node over the zero leaf (left)
 * and the new byte's leaf (right); the last unseen byte simply becomes a leaf in its place. */
static int16_t add_leaf(fgk_state* h, int16_t symbol) {
    node* ns = &h->nodes[symbol];
    if (h->zero_count == 1) {
        ns->right_child = NONE;
        node* nr = at(h, ns->right);
        ns->block = nr->weight == 1 ? nr->block : make_block(h, symbol);
        h->zeros = NONE;
        return symbol;
    }
    const int16_t zero = h->zeros;
    node* nz = &h->nodes[zero];
    if (h->next_internal >= NODES) {
        h->broken = 1;
        return symbol;
    }
    const int16_t internal = h->next_internal++;
    node* ni = &h->nodes[internal];
    ni->parent = nz->parent;
    ni->right = nz->right;
    ni->weight = 0;
    ni->right_child = symbol;
    ni->left = symbol;
    if (zero == h->root) {
        h->root = internal;
        ns->block = make_block(h, symbol);
        ni->block = make_block(h, internal);
    } else {
        node* nr = at(h, ni->right);
        nr->left = internal;
        node* np = at(h, nz->parent);
        if (np->right_child == zero) {
            np->right_child = internal;
        } else {
            np->left_child = internal;
        }
        ni->block = nr->weight == 1 ? nr->block : make_block(h, internal);
        ns->block = ni->block;
    }
    remove_unseen(h, symbol);
    node* nz2 = at(h, h->zeros);
    ni->left_child = h->zeros;
    ns->right = internal;
    ns->left = h->zeros;
    ns->parent = internal;
    ns->left_child = NONE;
    ns->right_child = NONE;
    nz2->parent = internal;
    nz2->right = symbol;
    return symbol;
}

static void update(fgk_state* h, int16_t symbol) {
    int16_t n = h->nodes[symbol].weight == 0 ? add_leaf(h, symbol) : symbol;
    /* No path is longer than the tree has nodes. */
    for (int steps = 0; n != h->root && !h->broken; steps++) {
        move_to_block_end(h, n);
        promote(h, n);
        h->nodes[n].weight++;
        n = h->nodes[n].parent;
        if (n == NONE || steps == NODES) {
            h->broken = 1;
        }
    }
    h->nodes[h->root].weight++;
}

static int next_bit(vm_bits* bits, unsigned* bit) {
    if (bits->count == 0) {
        vm_bits_refill(bits);
        if (bits->count == 0) {
            return 1;
        }
    }
    *bit = (unsigned)bits->window & 1u;
    vm_bits_skip(bits, 1);
    return 0;
}

static int decode_symbol(fgk_state* h, vm_bits* bits, int16_t* symbol, const char** message) {
    int16_t n = h->root;
    /* Walk down to a leaf; the zero leaf of the very first symbol is the root itself. */
    while (h->nodes[n].weight != 0) {
        unsigned bit;
        if (next_bit(bits, &bit) != 0) {
            *message = VM_SECONDARY_TRUNCATED;
            return 1;
        }
        n = bit ? h->nodes[n].right_child : h->nodes[n].left_child;
        if (h->nodes[n].left_child == NONE) {
            break;
        }
    }
    if (h->nodes[n].weight != 0 || h->zero_count == 1) {
        *symbol = n;
        return 0;
    }
    unsigned index = 0;
    for (unsigned i = 0; i < h->index_bits; i++) {
        unsigned bit;
        if (next_bit(bits, &bit) != 0) {
            *message = VM_SECONDARY_TRUNCATED;
            return 1;
        }
        index = (index << 1) | bit;
    }
    if (index >= h->zero_count) {
        *message = BAD_INDEX;
        return 1;
    }
    n = h->zeros;
    while (index-- > 0 && n != NONE) {
        n = h->nodes[n].right_child;
    }
    if (n == NONE) {
        *message = BROKEN_TREE;
        return 1;
    }
    *symbol = n;
    return 0;
}

static int fgk_decode(void* state, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size,
                      const char** message) {
    fgk_state* h = state;
    vm_bits bits;
    vm_bits_init(&bits, in, in_size);
    for (size_t i = 0; i < out_size; i++) {
        if (h->nodes[h->root].weight == UINT32_MAX) {
            *message = TOO_MANY;
            return 1;
        }
        int16_t symbol;
        if (decode_symbol(h, &bits, &symbol, message) != 0) {
            return 1;
        }
        update(h, symbol);
        if (h->broken) {
            *message = BROKEN_TREE;
            return 1;
        }
        out[i] = (uint8_t)symbol;
    }
    if (!vm_bits_all_used(&bits)) {
        *message = VM_SECONDARY_TRAILING_INPUT;
        return 1;
    }
    return 0;
}

const vm_secondary_kind vm_secondary_fgk_kind = {fgk_create, fgk_decode, fgk_destroy};
