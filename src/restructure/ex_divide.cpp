// Turning a divisor into a network node and dividing the functions it
// covers, shared by kernel and cube extraction.
#include "restructure/extract.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "network/substitute.h"
#include "shell/shell.h"

namespace {

constexpr const char *kSource = "ex_util";

// A cover of only some cubes need not use every fanin, which the equation
// printer requires: it shows a minimum-base copy.
void print_partial(node_t *node) {
    node_t *shown = node_dup(node);
    node_force_minimum_base(shown);
    node_print_eqn(zebout, shown);
    node_free(shown);
}

// Adds back into the node the cubes of its copy (taken at setup) that the
// set numbers, so that cubes an earlier divisor of this pass took can serve
// this one too.
void restore_cubes(node_t *node, node_t *copy, sm_row *set, int verbosity) {
    if (verbosity >= 2) {
        std::fputs("covers cubes ", zebout);
        sm_row_print(zebout, set);
        std::fputs("\n", zebout);
    }
    set_family_t *own = copy->F;
    set_family_t *some = sf_new(10, 2 * copy->nin);
    for (sm_element *p = set->first; p != nullptr; p = p->right) {
        util_assert(p->col >= 0 && p->col < own->count, kSource);
        sf_add_set(some, sf_set(own, p->col));
    }
    copy->F = some;
    if (verbosity >= 2) {
        std::fputs("duplicating these cubes ...\n", zebout);
        print_partial(copy);
    }
    node_replace(node, node_or(node, copy));
    copy->F = own;
    sf_free(some);
    if (verbosity >= 3) {
        std::fputs("after adding redundant cubes\n", zebout);
        node_print_eqn(zebout, node);
    }
}

} // namespace

int ex_divide_functions(array_t *functions, array_t *cube_sets, node_t *divisor, int verbosity) {
    if (verbosity >= 2) {
        std::fputs("\nnew factor is", zebout);
        node_print_eqn(zebout, divisor);
    }
    int changed = 0;
    for (int i = 0; i < array_n(functions); i++) {
        int k = array_fetch(int, functions, i);
        node_t *node = (node_t *)ex_index_object(ex_node_index, k);
        util_assert(node != nullptr, kSource);
        if (verbosity >= 2) {
            std::fprintf(zebout, "fanout #%d is %s\n", i, node_name(node));
            std::fprintf(zebout, "literals = %d\n", node_num_literal(node));
        }
        if (verbosity >= 3)
            node_print_eqn(zebout, node);
        if (cube_sets != nullptr) {
            sm_row *set = array_fetch(sm_row *, cube_sets, i);
            if (set->length > 0)
                restore_cubes(node, array_fetch(node_t *, ex_node_copies, k), set, verbosity);
        }
        int c = node_substitute(node, divisor, ex_use_complement);
        changed += c;
        if (verbosity >= 2 && c == 0)
            std::fputs("***** DID NOT DIVIDE *****\n", zebout);
        if (verbosity >= 3) {
            std::fputs("After weak division\n", zebout);
            node_print_eqn(zebout, node);
            std::fprintf(zebout, "literals = %d\n", node_num_literal(node));
        }
    }
    return changed;
}

int ex_extract_divisor(sm_matrix *divisor, array_t *functions, array_t *cube_sets, int verbosity) {
    return ex_extract_divisor_node(ex_sm_to_node(divisor), functions, cube_sets, verbosity);
}

int ex_extract_divisor_node(node_t *node, array_t *functions, array_t *cube_sets, int verbosity) {
    int divided = ex_divide_functions(functions, cube_sets, node, verbosity);
    if (verbosity != 0 && divided != array_n(functions))
        std::fprintf(zebout, "warning: divided only %d of %d\n", divided, array_n(functions));
    if (divided == 0) {
        node_free(node);
        return -1;
    }
    util_assert(ex_network != nullptr, kSource);
    network_add_node(ex_network, node);
    return ex_index_insert(ex_node_index, node);
}
