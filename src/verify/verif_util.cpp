// The records every range method shares, the method codes, the step timer,
// and the failure report of a check.
#include "foundation/util.h"
#include "shell/shell.h"
#include "verify/verif.h"

#include <cstdio>
#include <vector>

namespace {

// Does the bookkeeping around a verification run: copies a method's functions into the options,
// clears and releases the output record, times steps and prints a failing cube.
// verif_output_info_init must precede the record's first use, since verif_output_info_free tests
// its pointers for null. The step timer keeps its state in the options between calls.
const char *const kSource = "verif_util";

void free_array(array_t *&a) {
    if (a != nullptr)
        array_free(a);
    a = nullptr;
}

void free_table(st_table *&t) {
    if (t != nullptr)
        st_release_table(t);
    t = nullptr;
}

} // namespace

// Filled by position, so the entries must keep the field order of the struct.
const verif_range_method product_range_method = {product_init, product_image, product_reverse_image,
                                                 product_free, product_check, product_sizes};

void verif_set_range_method(verif_options_t *options, int code, const verif_range_method *method) {
    options->range_method = code;
    options->init = method->init;
    options->image = method->image;
    options->reverse_image = method->reverse_image;
    options->free = method->free;
    options->check = method->check;
    options->sizes = method->sizes;
}

void verif_check_range_method(int code, const char *source) {
    if (code != VERIF_CONSISTENCY && code != VERIF_ORDER_ONLY && code != VERIF_PRODUCT)
        util_fatal_at(source, __LINE__, "unregistered range computation method");
}

// Clears without freeing: a record still holding arrays would leak them if passed here.
void verif_output_info_init(verif_output_info_t *info) {
    *info = verif_output_info_t{};
}

// Releases the arrays and tables but not the nodes they refer to. Pointers become null, so a
// second call finds nothing to release.
void verif_output_info_free(verif_output_info_t *info) {
    free_array(info->all_pis);
    free_array(info->real_pis);
    free_array(info->latch_inputs);
    free_array(info->next_state_pis);
    free_array(info->compare_nodes);
    free_array(info->partition_nodes);
    free_table(info->pi_ordering);
    // The table's key strings are owned by the record, so they are released while the table can
    // still list them.
    if (info->name_table != nullptr) {
        st_generator *gen;
        char *name;
        st_foreach_item(info->name_table, gen, &name, nullptr) util_release(name);
    }
    free_table(info->name_table);
    free_table(info->node_machine);
}

void verif_report_step(verif_options_t *options, const char *text) {
    // Times are in milliseconds: with last_time 1200, total_time 1200 and now 1700, this prints
    // 0.5 elapsed and 1.7 in total.
    int now = (int)util_cpu_msec();
    int elapsed = now - options->last_time;
    options->total_time += elapsed;
    options->last_time = now;
    std::fprintf(zebout, "*** [elapsed(%2.1f),total(%2.1f)] ***\n", elapsed / 1000.0,
                 options->total_time / 1000.0);
    if (text != nullptr)
        std::fprintf(zebout, "%s...\n", text);
}

void seq_report_failure(bdd_t *states, bdd_t *fn, st_table *pi_ordering) {
    // The phases 1 and 0 give states AND NOT fn, the states where fn fails. The caller must know
    // that there is one, as an empty set trips the assertion.
    bdd_t *wrong = bdd_and(states, fn, 1, 0);
    util_assert(!bdd_is_tautology(wrong, 0), kSource);
    array_t *cube;
    bdd_gen *gen = bdd_first_cube(wrong, &cube);
    int n = array_n(cube);
    // A manual order may give two inputs one variable, or leave a variable
    // to no input: each variable shows the last name given to it, or none.
    std::vector<const char *> names(n, nullptr);
    st_generator *sgen;
    node_t *node;
    int index;
    st_foreach_item_int(pi_ordering, sgen, &node, &index) {
        util_assert(index >= 0 && index < n, kSource);
        names[index] = node_long_name(node);
    }
    std::fputs("\nWARNING: verification failed\nfailing minterm ->\n", zebout);
    for (const char *name : names)
        if (name != nullptr)
            std::fprintf(zebout, "%s ", name);
    std::fputs("\n", zebout);
    // A cube entry is 0, 1 or 2, with 2 for a variable the cube leaves free: {1, 2, 0} prints 1-0.
    for (int i = 0; i < n; i++)
        std::fprintf(zebout, "%c", "01-"[array_fetch(int, cube, i)]);
    std::fputs("\n", zebout);
    bdd_gen_free(gen);
    bdd_free(wrong);
}
