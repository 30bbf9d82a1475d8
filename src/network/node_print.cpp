// Node printing.
#include "network/node_print.h"

#include "foundation/util.h"
#include "network/network.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Each fanin takes two bits, sixteen fanins to a word, and word 0 is the set's header, hence the 1
// +. Fanin 17 starts at bit 34, which is bit 2 of cube[2]. The value is 2 for the positive
// literal, 1 for the complemented one, 3 when the cube leaves the fanin out and 0 for a void
// position.
inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

// Filled at compile time; for example 6 (00000110) maps to 96 (01100000).
constexpr std::array<unsigned char, 256> reversed_bytes = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; b++) {
        int r = 0;
        for (int k = 0; k < 8; k++)
            if (b & (1 << k))
                r |= 1 << (7 - k);
        t[b] = (unsigned char)r;
    }
    return t;
}();

// Bit k moves to bit 31 - k: each byte reversed, the bytes end for end.
inline util_word_t reverse_bits(util_word_t w) {
    return (util_word_t)reversed_bytes[w & 0xff] << 24 |
           (util_word_t)reversed_bytes[(w >> 8) & 0xff] << 16 |
           (util_word_t)reversed_bytes[(w >> 16) & 0xff] << 8 |
           (util_word_t)reversed_bytes[(w >> 24) & 0xff];
}

// An UNASSIGNED node counts as internal too, since just the two terminal types are excluded.
bool is_internal(node_t *node) {
    return node->type != PRIMARY_INPUT && node->type != PRIMARY_OUTPUT;
}

// A primary output read straight from a primary input prints as that input.
bool is_output_of_input(node_t *node) {
    return node->type == PRIMARY_OUTPUT && node->nin == 1 && node->fanin[0]->type == PRIMARY_INPUT;
}

// The name comes from node and the expression from shown, so a complement can stand under the
// original's name. The sorted copy is freed here; shown stays with the caller.
void print_line(FILE *fp, node_t *node, node_t *shown, int phase) {
    std::fprintf(fp, "     %s = ", node_name(node));
    node_t *sorted = node_sort_for_printing(shown);
    node_print(fp, sorted, phase);
    node_free(sorted);
    std::fputc('\n', fp);
}

} // namespace

int node_cube_print_order(const void *pa, const void *pb) {
    const util_word_t *a = *(const set_t *)pa, *b = *(const set_t *)pb;
    int words = set_word_count(a);
    for (int i = 1; i <= words; i++) {
        // Inverting takes positive, complemented and absent from 2, 1, 3 to 1, 2, 0; the reversal
        // makes these 2, 1, 0 and moves the lowest fanin to the top bits. One unsigned comparison
        // per word then decides at the first differing fanin, the larger value going first.
        util_word_t x = reverse_bits(~a[i]), y = reverse_bits(~b[i]);
        if (x != y)
            return x > y ? -1 : 1;
    }
    return 0;
}

node_t *node_sort_for_printing(node_t *node) {
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return node_dup(node);
    if (node->F == nullptr)
        util_fail("node", "node_sort_for_printing: node does not have a function");
    if (node->F->count == 0 || node->nin == 0)
        return node_dup(node);
    // The constant brings no fanins of its own, so the common base is the node's fanins sorted and
    // merged by name; the constant's cover Z is dropped at once.
    node_t *zero = node_constant(0);
    node_t **fanin;
    int n;
    set_family_t *F, *Z;
    node_make_common_base_by_name(node, zero, &fanin, &n, &F, &Z);
    sf_free(Z);
    node_free(zero);
    // The sort moves pointers into F, not cubes, so F has to live until sf_add_set has copied them
    // in the new order.
    std::vector<set_t> order(F->count);
    for (int k = 0; k < F->count; k++)
        order[k] = sf_set(F, k);
    std::stable_sort(order.begin(), order.end(),
                     [](set_t x, set_t y) { return node_cube_print_order(&x, &y) < 0; });
    set_family_t *sorted = sf_new(F->count, F->sf_size);
    for (set_t cube : order)
        sf_add_set(sorted, cube);
    sf_free(F);
    node_t *copy = node_create(sorted, fanin, n);
    copy->is_dup_free = 1;
    copy->is_scc_minimal = 1;
    return copy;
}

void node_print(FILE *fp, node_t *node, int phase) {
    if (node->type == PRIMARY_INPUT)
        return;
    if (node->type == PRIMARY_OUTPUT) {
        if (is_output_of_input(node))
            std::fputs(node_name(node->fanin[0]), fp);
        return;
    }
    // In phase 0 constants and single literals are inverted directly instead of being wrapped: a
    // buffer of a prints a', an inverter of a prints a.
    switch (node_function(node)) {
    case NODE_0:
        std::fprintf(fp, "-%s-", phase ? "0" : "1");
        return;
    case NODE_1:
        std::fprintf(fp, "-%s-", phase ? "1" : "0");
        return;
    case NODE_BUF:
        std::fprintf(fp, "%s%s", node_name(node->fanin[0]), phase ? "" : "'");
        return;
    case NODE_INV:
        std::fprintf(fp, "%s%s", node_name(node->fanin[0]), phase ? "'" : "");
        return;
    case NODE_UNDEFINED:
        util_fail("print", "node_print: corrupt function");
    default:
        break;
    }
    if (!phase)
        std::fputc('(', fp);
    // With fanins a, b, c the literals 2 1 3 and 3 3 2 print as a b' + c.
    for (int k = 0; k < node->F->count; k++) {
        if (k > 0)
            std::fputs(" + ", fp);
        const util_word_t *cube = sf_set(node->F, k);
        bool first = true;
        for (int i = 0; i < node->nin; i++) {
            int v = literal_at(cube, i);
            if (v == 3)
                continue;
            if (v == 0)
                util_fail("print", "node_print: corrupt function");
            if (!first)
                std::fputc(' ', fp);
            first = false;
            std::fputs(node_name(node->fanin[i]), fp);
            if (v == 1)
                std::fputc('\'', fp);
        }
    }
    if (!phase)
        std::fputs(")'", fp);
}

void node_print_rhs(FILE *fp, node_t *node) {
    node_t *sorted = node_sort_for_printing(node);
    node_print(fp, sorted, 1);
    node_free(sorted);
}

void node_print_eqn(FILE *fp, node_t *node) {
    if (is_internal(node) || is_output_of_input(node))
        print_line(fp, node, node, 1);
}

void node_print_negative_eqn(FILE *fp, node_t *node) {
    if (is_output_of_input(node)) {
        print_line(fp, node, node, 1);
    } else if (is_internal(node)) {
        // For f = a b the complement is a' + b', and phase 0 prints it as f = (a' + b')', which is
        // f again.
        node_t *complement = node_not(node);
        print_line(fp, node, complement, 0);
        node_free(complement);
    }
}
